/*
 * Looks up each byte's high four bits and then its low four, so 0x3F becomes "3f".
 */
#include "HexText.h"

namespace trv {

std::string LowercaseHex(const unsigned char* bytes, std::size_t count) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace trv
