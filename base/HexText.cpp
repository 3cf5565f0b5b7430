/*
 * Turns bytes into hexadecimal text and back, with DigitValue checking every character on the way
 * back.
 */
#include "base/HexText.h"

namespace trv {
namespace {

int DigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    // Outside 0 to 15, so a bad character stays distinct from the digit 0.
    return -1;
}

}  // namespace

std::string LowercaseHex(const unsigned char* bytes, std::size_t count) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The bytes are unsigned, so the shift stays within 0 to 15: 0xAF gives 'a', then 'f'.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string LowercaseHex(const std::vector<unsigned char>& bytes) {
    return LowercaseHex(bytes.data(), bytes.size());
}

std::optional<std::vector<unsigned char>> BytesFromHex(std::string_view hex) {
    // Keeps hex[i + 1] in range below; empty text passes and gives an empty vector, not nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = DigitValue(hex[i]);
        const int low = DigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "7f" gives 7 * 16 + 15 = 127; the largest, "ff", gives 255 and still fits.
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace trv
