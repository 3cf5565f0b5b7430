#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv::wire {

// The request header that names an upload's idempotency key. The agent's key is the SHA-256
// of the dealer identifier's UTF-8 bytes, one NUL byte and the order document's bytes as they
// go over the line, written as 64 lowercase hexadecimal digits; the server keeps it with the
// answer, so that a repeat of the same upload gets the first answer and stores nothing.
inline constexpr const char* kIdempotencyKeyHeader = "Idempotency-Key";
// Between the dealer identifier and the document in what the key is the digest of: no dealer
// identifier holds it, so no other dealer and document run together into the same bytes.
inline constexpr char kKeySeparator = '\0';

// The header's value for a key: the key as a quoted string, the form the header's definition
// gives it. Keys hold no quotation mark or backslash.
std::string IdempotencyKeyHeaderValue(std::string_view key);

// The key a header's value names: the content of its quoted string, or a bare value as some
// clients send it. Blanks around the value are dropped; an empty value names no key.
std::optional<std::string> ParseIdempotencyKey(std::string_view headerValue);

}  // namespace trv::wire
