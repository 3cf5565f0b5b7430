#include "EncodedTextEntry.h"

#include <algorithm>

#include "AnswerText.h"
#include "base/Text.h"

namespace trv::agent {
namespace {

bool ContinuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

void EncodedTextEntry::add(std::string_view piece) {
    characters_ += CharacterCount(piece);
    lineFeeds_ += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    carriageReturn_ = carriageReturn_ || piece.find('\r') != std::string_view::npos;
    start_.add(piece);
}

std::string EncodedTextEntry::entry() const {
    // Without a CR in the whole text, the start holds none either.
    const std::string start = carriageReturn_ ? start_.text() : WithCrLfLineBreaks(start_.text());
    const std::size_t length = characters_ + (carriageReturn_ ? 0 : lineFeeds_);
    std::string entry = "Encoded: ";
    if (length <= kEncodedStartCharacters) {
        entry += start;
    } else {
        // Adjusted, the start may have grown past its characters: cut it again.
        std::size_t cut = 0;
        for (std::size_t kept = 0; cut < start.size() && kept < kEncodedStartCharacters; ++kept) {
            ++cut;
            while (cut < start.size() && ContinuesCharacter(start[cut])) ++cut;
        }
        entry.append(start, 0, cut);
        entry += "... (" + std::to_string(length) + " characters)";
    }
    entry += kCrLf;
    return entry;
}

}  // namespace trv::agent
