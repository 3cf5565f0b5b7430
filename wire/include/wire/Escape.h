#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace trv::wire {

// How a text is written into markup or a quoted value: each byte stands for itself unless the
// table names a replacement for it, which may be empty (the byte is left out). Each format
// (XML text, HTML, a metrics label) is one table; `AppendEscaped` is the one loop over them.
class EscapeTable {
  public:
    struct Replacement {
        char byte;
        std::string_view text;
    };

    constexpr EscapeTable() = default;
    constexpr EscapeTable(std::initializer_list<Replacement> replacements) {
        for (const Replacement& replacement : replacements) {
            replace(replacement.byte, replacement.text);
        }
    }

    constexpr void replace(char byte, std::string_view text) {
        replaced_[Index(byte)] = true;
        texts_[Index(byte)] = text;
    }
    constexpr void drop(char byte) { replace(byte, {}); }

    constexpr bool replaces(char byte) const { return replaced_[Index(byte)]; }
    constexpr std::string_view replacement(char byte) const { return texts_[Index(byte)]; }
    // The most one byte of a text can grow to.
    constexpr std::size_t longestReplacement() const {
        std::size_t longest = 1;
        for (std::string_view text : texts_) longest = std::max(longest, text.size());
        return longest;
    }

  private:
    static constexpr std::size_t Index(char byte) { return static_cast<unsigned char>(byte); }

    std::array<bool, 256> replaced_{};
    std::array<std::string_view, 256> texts_{};
};

void AppendEscaped(std::string& out, std::string_view text, const EscapeTable& table);
std::string Escaped(std::string_view text, const EscapeTable& table);

}  // namespace trv::wire
