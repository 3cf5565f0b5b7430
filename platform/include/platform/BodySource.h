#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trv {

// A request body produced a piece at a time while it is sent. Its total length is known
// before the first byte goes, since it precedes the body as Content-Length; and it can be
// produced again from its start, because a redirect or an authentication round sends the
// body once more. Failures are thrown as a Failure and end the request.
class BodySource {
  public:
    virtual ~BodySource() = default;

    // The number of bytes the body has, the same on every pass.
    virtual std::uint64_t size() const = 0;
    // The next pass starts again at the first byte.
    virtual void restart() = 0;
    // Copies the next bytes into `buffer`, at most `capacity` of them; 0 only at the end.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// A body that is already whole in memory; the bytes must outlive the source.
class TextBodySource final : public BodySource {
  public:
    explicit TextBodySource(std::string_view text) : text_(text) {}

    std::uint64_t size() const override { return text_.size(); }
    void restart() override { at_ = 0; }
    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t length = std::min(capacity, text_.size() - at_);
        if (length > 0) std::memcpy(buffer, text_.data() + at_, length);
        at_ += length;
        return length;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace trv
