#pragma once

#include <openssl/ssl.h>

namespace trv::server {

// What the server's TLS offers: TLS 1.2 and later, and under TLS 1.2 only ciphers with
// forward secrecy (ephemeral key exchange, authenticated encryption), so a key stolen later
// opens no recorded session. TLS 1.3 has no other kind. Throws when OpenSSL refuses it.
void ApplyTlsPolicy(SSL_CTX& context);

}  // namespace trv::server
