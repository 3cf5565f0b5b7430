#include "TlsPolicy.h"

#include <stdexcept>

namespace trv::server {

namespace {

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

void ApplyTlsPolicy(SSL_CTX& context) {
    if (SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(&context, kTls12Ciphers) != 1) {
        throw std::runtime_error("the TLS library refused the server's cipher settings");
    }
    // The server's order of preference, not the client's, picks the cipher.
    SSL_CTX_set_options(&context, SSL_OP_CIPHER_SERVER_PREFERENCE);
}

}  // namespace trv::server
