/*
 * Hashes a byte string with OpenSSL's one-shot digest call and returns it as hex text, throwing
 * when the library reports failure.
 */
#include "UploadKey.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/HexText.h"

namespace trv::server {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return LowercaseHex(digest, length);
}

}  // namespace trv::server
