#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv::server {

// Encodes in lines of 76 characters separated by LF, as MIME bodies are written; the agent's
// decoder skips line breaks.
std::string EncodeBase64Lines(std::string_view bytes);
// The length of EncodeBase64Lines's text for that many bytes.
std::uint64_t Base64LinesSize(std::uint64_t bytes);

// Decodes one unbroken base64 text (an Authorization header value); nullopt when malformed.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace trv::server
