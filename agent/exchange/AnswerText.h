#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv::agent {

// The text without its first character (a UTF-8 character, not a byte); "" when it has
// fewer than two.
std::string DropFirstCharacter(std::string_view text);

// Bare LF line breaks become CR LF; a text that holds any CR keeps its breaks as they are.
std::string WithCrLfLineBreaks(std::string_view text);
// The same for a text that is no longer needed: one that keeps its line breaks is moved,
// not copied (an encoded download may be hundreds of MB).
std::string WithCrLfLineBreaks(std::string&& text);

// "True" and "False" in any letter case, or a decimal number (false when zero); blanks
// around it are allowed. Nothing for any other text.
std::optional<bool> ReadBoolean(std::string_view text);

}  // namespace trv::agent
