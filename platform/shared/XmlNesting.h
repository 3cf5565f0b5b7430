#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// Why `text` cannot be read as a document, when its elements nest deeper than
// kMaxXmlElementDepth; nothing otherwise. Both document backends ask before they parse, so
// that the limit is the same on every platform and no parser ever meets a deeper text. Only
// the markup is read, not checked: for a well-formed text the depth is exact, and a text
// that is not well-formed is the parser's to refuse.
std::optional<std::string> NestingRefusal(std::string_view text);

}  // namespace trv
