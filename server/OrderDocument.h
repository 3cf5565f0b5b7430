#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

// The most order files one upload may carry; no dealer's program tags more at once, and a
// document with more is refused whole.
inline constexpr std::size_t kMostOrderFiles = 10'000;

struct OrderDocumentError {
    std::string reason;     // for the dealer: what was wrong and where
    bool tooLarge = false;  // well-formed, but more than kMostOrderFiles files
};

// Reads the agent's order document (wire/OrderDocument.h) in the buffer itself, which it leaves
// changed: the files' names and contents are views into the buffer (an upload's body is held
// once, not copied for the parser or the store), so the buffer must outlive them. Line breaks
// inside contents are kept exactly as sent. A character XML 1.0 forbids (raw or by reference,
// NUL included) makes the document malformed.
std::variant<std::vector<OrderFile>, OrderDocumentError> ParseOrderDocumentInPlace(
    std::string& body);

}  // namespace trv::server
