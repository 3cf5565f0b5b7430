#include "TextStart.h"

namespace trv::agent {
namespace {

bool ContinuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

// The end of a character the last piece began, then more; stopped inside a piece, the start
// is complete, and bytes that come later continue a character it left out.
void TextStart::add(std::string_view piece) {
    if (complete_) return;
    std::size_t taken = 0;
    while (taken < piece.size() && ContinuesCharacter(piece[taken])) ++taken;
    while (taken < piece.size() && characters_ < maxCharacters_) {
        ++taken;
        while (taken < piece.size() && ContinuesCharacter(piece[taken])) ++taken;
        ++characters_;
    }
    text_.append(piece.substr(0, taken));
    complete_ = taken < piece.size();
}

}  // namespace trv::agent
