#include "UploadKey.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/HexText.h"

namespace trv::server {

std::optional<std::string> ParseIdempotencyKey(std::string_view headerValue) {
    std::string_view value = headerValue;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string key;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash in a quoted string stands before the character it escapes.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            key += value[i];
        }
    } else {
        key = std::string(value);
    }
    if (key.empty()) return std::nullopt;
    return key;
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return LowercaseHex(digest, length);
}

}  // namespace trv::server
