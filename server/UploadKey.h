#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv::server {

// SHA-256 of the bytes as 64 lower-case hex digits: the fingerprint that tells a repeat of
// an upload from a different document sent under the same key.
std::string Sha256Hex(std::string_view bytes);

}  // namespace trv::server
