/*
 * Walks the bytes once from left to right: the lead byte fixes the length of a sequence and its
 * first bits, each following byte adds six more, and the finished value is checked before the next
 * sequence begins.
 */
#pragma once

#include <string_view>

namespace trv::fuzz {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing
// beyond U+10FFFF.
inline bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned long value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The lead alone cannot rule these out: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
        // 0xD800, a surrogate.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
            (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

}  // namespace trv::fuzz
