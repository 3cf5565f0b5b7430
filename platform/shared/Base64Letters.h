#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace trv {

// The letters and padding of a base64 text without the blanks and line breaks between
// them, gathered a piece at a time and checked on the way. The systems' decoders are lenient
// in places (they take some characters outside the alphabet as an end of data and stop
// early without a word), so every backend checks the text here before it decodes. Only one
// piece's letters are held at a time, so a large file is not held as text twice.
// A text that is not base64 throws the Failure of the file decoder, naming `destination`.
class Base64LetterStream {
  public:
    explicit Base64LetterStream(std::string destination) : destination_(std::move(destination)) {}

    // The letters and padding of the text's next piece, checked; valid until the next call.
    std::string_view lettersOf(std::string_view piece);

    // Called after the last piece: a text cut short is refused.
    void checkComplete() const;

  private:
    std::string destination_;
    std::size_t position_ = 0;  // of the next character in the whole text
    std::size_t count_ = 0;
    std::size_t padding_ = 0;
    std::string letters_;
};

// The same for a text that is whole in memory, a slice at a time.
class Base64Letters {
  public:
    Base64Letters(std::string_view encoded, const std::string& destination)
        : encoded_(encoded), stream_(destination) {}

    // The letters of the text's next `sliceLength` characters; empty once the text is used
    // up.
    std::string_view next(std::size_t sliceLength);

    void checkComplete() const { stream_.checkComplete(); }

    // No more letters than this are in the text.
    std::size_t upperBoundOfLetters() const { return encoded_.size(); }

  private:
    std::string_view encoded_;
    Base64LetterStream stream_;
};

// Throws the file decoder's Failure for a text that is not base64, saying why.
[[noreturn]] void RefuseBase64(const std::string& why, const std::string& destination);

}  // namespace trv
