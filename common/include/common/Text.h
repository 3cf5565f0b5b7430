#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Comparisons of configuration values, answers, keys and flags ignore letter case
// (ASCII letters; the values compared are ASCII words).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);
std::string toUpperAscii(std::string_view text);

// Removes the blank character (only it, not tabs or line breaks) at both ends.
std::string trimSpaces(std::string_view text);

// Splits at every occurrence of `separator`; an empty text gives one empty piece.
std::vector<std::string> splitAll(std::string_view text, std::string_view separator);

// The number of characters of a UTF-8 text (not its bytes): lengths the dealer's program
// judges results by are counted in characters.
std::size_t CharacterCount(std::string_view utf8);

// The text cut after `maxCharacters` characters, followed by "... (N more characters)";
// a text that is not longer comes back unchanged. Bounds what a log entry or a message
// takes from an answer of any size.
std::string LimitedText(std::string_view utf8, std::size_t maxCharacters);
// The same for the text the pieces make together, without joining them whole first.
std::string LimitedText(std::initializer_list<std::string_view> pieces, std::size_t maxCharacters);

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace trv
