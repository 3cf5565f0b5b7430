#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv::server {

// The agent asks for gzip on every request; its download lists (base64 in XML) shrink to
// about three quarters. Small answers and clients that do not ask go uncompressed.
bool ShouldCompress(std::string_view acceptEncoding, std::string_view contentType,
                    std::size_t bodyBytes);
// The body in gzip format, or nothing when zlib fails.
std::optional<std::string> Gzip(std::string_view body);

}  // namespace trv::server
