#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The small text helpers every part of the house shares: the programs, the platform's
// backends and the tools. They need nothing but the standard library, so that anything may
// link them.
namespace trv {

// Comparisons of configuration values, answers, keys, flags, header parameters and charset
// names ignore letter case: ASCII letters only, whatever the locale, since the values
// compared are ASCII words and a byte of a multi-byte character must never change.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool ContainsIgnoringCase(std::string_view text, std::string_view part);
// Where `part` first stands in `text` from `from` on, or std::string_view::npos.
std::size_t FindIgnoringCase(std::string_view text, std::string_view part, std::size_t from = 0);
// Every occurrence of `what` (in any letter case) replaced by `with`, left to right and
// without overlap; an empty `what` leaves the text as it is.
std::string ReplaceIgnoringCase(std::string_view text, std::string_view what,
                                std::string_view with);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// Removes the blank character (only it, not tabs or line breaks) at both ends.
std::string TrimSpaces(std::string_view text);

// Splits at every occurrence of `separator`; an empty text gives one empty piece.
std::vector<std::string> SplitAll(std::string_view text, std::string_view separator);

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
