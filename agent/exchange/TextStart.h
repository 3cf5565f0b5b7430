#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv::agent {

// The first characters of a UTF-8 text that arrives in pieces, which may cut a character: at
// most `maxCharacters` whole characters, however the pieces fall.
class TextStart {
  public:
    explicit TextStart(std::size_t maxCharacters) : maxCharacters_(maxCharacters) {}

    void add(std::string_view piece);
    const std::string& text() const { return text_; }
    std::size_t characters() const { return characters_; }

  private:
    std::size_t maxCharacters_;
    std::string text_;
    std::size_t characters_ = 0;
    bool complete_ = false;
};

}  // namespace trv::agent
