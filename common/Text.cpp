/*
 * Compares, searches, trims, splits, counts and shortens text without any shared state. Case is
 * ignored for ASCII letters alone, and the search rests on the same comparison as the equality
 * test. Characters are told apart by their UTF-8 lead bytes, so shortening cuts between
 * characters, not inside one.
 */
#include "common/Text.h"

namespace trv {
namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    // An empty part matches at the first position, even in an empty text.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, part.size()), part)) return true;
    }
    return false;
}

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

std::string trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        // Bytes of the form 10xxxxxx continue a character, so C3 A9 counts as one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string LimitedText(std::initializer_list<std::string_view> pieces, std::size_t maxCharacters) {
    std::string kept;
    std::size_t characters = 0;
    for (std::string_view piece : pieces) {
        // Where this piece is cut: at its start when earlier pieces filled the text.
        std::size_t cut = characters >= maxCharacters ? 0 : piece.size();
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if ((static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80) continue;
            // With a limit of 3, the pieces "ab" and "cd" reach it at "c"; "d" then sets the cut
            // to 1, and the result is "abc... (1 more characters)".
            if (characters == maxCharacters && cut == piece.size()) cut = i;
            // Counting goes on past the cut, since the closing note needs the total.
            ++characters;
        }
        kept.append(piece.substr(0, cut));
    }
    if (characters <= maxCharacters) return kept;
    return kept + "... (" + std::to_string(characters - maxCharacters) + " more characters)";
}

std::string LimitedText(std::string_view utf8, std::size_t maxCharacters) {
    return LimitedText({utf8}, maxCharacters);
}

std::vector<std::string> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // Each round must shorten the text, so the separator needs at least one character.
    for (;;) {
        auto at = text.find(separator);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    pieces.emplace_back(text);
    return pieces;
}

}  // namespace trv
