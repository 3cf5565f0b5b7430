#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv {

// The letters and padding of a base64 text without the blanks and line breaks between
// them, gathered a slice at a time and checked on the way. The systems' decoders are lenient
// in places (they take some characters outside the alphabet as an end of data and stop
// early without a word), so every backend checks the text here before it decodes. Only one
// slice of letters is held at a time, so a large file is not held as text twice.
// A text that is not base64 throws the Failure of the file decoder, naming `destination`.
class Base64Letters {
  public:
    Base64Letters(std::string_view encoded, const std::string& destination)
        : encoded_(encoded), destination_(destination) {}

    // The next slice of at most `sliceLength` letters; empty once the text is used up.
    std::string_view next(std::size_t sliceLength);

    // Called after the last slice: a text cut short is refused.
    void checkComplete() const;

    // No more letters than this are in the text.
    std::size_t upperBoundOfLetters() const { return encoded_.size(); }

  private:
    std::string_view encoded_;
    const std::string& destination_;
    std::size_t at_ = 0;
    std::size_t count_ = 0;
    std::size_t padding_ = 0;
    std::string slice_;
};

// Throws the file decoder's Failure for a text that is not base64, saying why.
[[noreturn]] void RefuseBase64(const std::string& why, const std::string& destination);

}  // namespace trv
