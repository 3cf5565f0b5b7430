#include "Base64Letters.h"

#include "platform/Failure.h"

namespace trv {
namespace {

bool IsBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void RefuseBase64(const std::string& why, const std::string& destination) {
    throw Failure(error::kInvalidProcedureCall, "FileDecoder",
                  "The encoded text for " + destination + " is not base64: " + why);
}

std::string_view Base64Letters::next(std::size_t sliceLength) {
    slice_.clear();
    while (at_ < encoded_.size() && slice_.size() < sliceLength) {
        const char c = encoded_[at_++];
        if (IsIgnored(c)) continue;
        if (c == '=') {
            ++padding_;
        } else if (!IsBase64Letter(c) || padding_ > 0) {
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
