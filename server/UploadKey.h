#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv::server {

// The key an upload names in its Idempotency-Key header: the content of the quoted string
// the header's definition asks for, or a bare value as some clients send it. Blanks around
// the value are dropped; an empty value names no key.
std::optional<std::string> ParseIdempotencyKey(std::string_view headerValue);

// SHA-256 of the bytes as 64 lower-case hex digits: the fingerprint that tells a repeat of
// an upload from a different document sent under the same key.
std::string Sha256Hex(std::string_view bytes);

}  // namespace trv::server
