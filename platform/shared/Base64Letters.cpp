#include "Base64Letters.h"

#include <algorithm>
#include <array>

#include "platform/Failure.h"

namespace trv {
namespace {

enum class Kind : unsigned char { Other, Letter, Padding, Ignored };

// What each byte is in a base64 text.
constexpr auto kKinds = [] {
    std::array<Kind, 256> kinds{};
    for (int c = 'A'; c <= 'Z'; ++c) kinds[c] = Kind::Letter;
    for (int c = 'a'; c <= 'z'; ++c) kinds[c] = Kind::Letter;
    for (int c = '0'; c <= '9'; ++c) kinds[c] = Kind::Letter;
    kinds['+'] = kinds['/'] = Kind::Letter;
    kinds['='] = Kind::Padding;
    kinds[' '] = kinds['\t'] = kinds['\r'] = kinds['\n'] = Kind::Ignored;
    return kinds;
}();

Kind KindOf(char c) {
    return kKinds[static_cast<unsigned char>(c)];
}

}  // namespace

void RefuseBase64(const std::string& why, const std::string& destination) {
    throw Failure(error::kInvalidProcedureCall, "FileDecoder",
                  "The encoded text for " + destination + " is not base64: " + why);
}

std::string_view Base64LetterStream::lettersOf(std::string_view piece) {
    letters_.clear();
    std::size_t at = 0;
    while (at < piece.size()) {
        // A run of letters (a whole line, as a rule) is taken at once.
        std::size_t end = at;
        while (padding_ == 0 && end < piece.size() && KindOf(piece[end]) == Kind::Letter) ++end;
        if (end > at) {
            letters_.append(piece.substr(at, end - at));
            count_ += end - at;
            at = end;
            continue;
        }
        const char c = piece[at++];
        const Kind kind = KindOf(c);
        if (kind == Kind::Ignored) continue;
        if (kind == Kind::Padding) {
            ++padding_;
        } else {  // anything else, or a letter after the padding
            RefuseBase64("unexpected character at position " + std::to_string(position_ + at),
                         destination_);
        }
        letters_ += c;
        ++count_;
    }
    position_ += piece.size();
    return letters_;
}

void Base64LetterStream::checkComplete() const {
    if (count_ % 4 != 0 || padding_ > 2) RefuseBase64("the text is truncated", destination_);
}

std::string_view Base64Letters::next(std::size_t sliceLength) {
    // A slice of blanks alone holds no letters, and the text goes on after it.
    while (!encoded_.empty()) {
        const std::string_view piece = encoded_.substr(0, sliceLength);
        encoded_.remove_prefix(piece.size());
        const std::string_view letters = stream_.lettersOf(piece);
        if (!letters.empty()) return letters;
    }
    return {};
}

}  // namespace trv
