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

std::string_view Base64Letters::next(std::size_t sliceLength) {
    slice_.clear();
    while (at_ < encoded_.size() && slice_.size() < sliceLength) {
        // A run of letters (a whole line, as a rule) is taken at once.
        const std::size_t limit = std::min(encoded_.size(), at_ + (sliceLength - slice_.size()));
        std::size_t end = at_;
        while (padding_ == 0 && end < limit && KindOf(encoded_[end]) == Kind::Letter) ++end;
        if (end > at_) {
            slice_.append(encoded_.substr(at_, end - at_));
            count_ += end - at_;
            at_ = end;
            continue;
        }
        const char c = encoded_[at_++];
        const Kind kind = KindOf(c);
        if (kind == Kind::Ignored) continue;
        if (kind == Kind::Padding) {
            ++padding_;
        } else {  // anything else, or a letter after the padding
            RefuseBase64("unexpected character at position " + std::to_string(at_), destination_);
        }
        slice_ += c;
        ++count_;
    }
    return slice_;
}

void Base64Letters::checkComplete() const {
    if (count_ % 4 != 0 || padding_ > 2) RefuseBase64("the text is truncated", destination_);
}

}  // namespace trv
