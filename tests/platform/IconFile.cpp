#include "IconFile.h"

#include <cstdint>

namespace trv::test {
namespace {

constexpr int kSize = 32;

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The colour of one pixel, as blue, green, red, alpha; y counts from the top.
std::uint32_t pixel(int x, int y) {
    const int dx = 2 * x + 1 - kSize;
    const int dy = 2 * y + 1 - kSize;
    if (dx * dx + dy * dy > (kSize - 2) * (kSize - 2)) return 0;  // transparent
    const bool dot = (x >= 14 && x <= 17 && y >= 7 && y <= 10);
    const bool stem =
        (x >= 14 && x <= 17 && y >= 13 && y <= 24) || (y >= 23 && y <= 24 && x >= 12 && x <= 19);
    if (dot || stem) return 0xFFFFFFFF;
    return 0xFF2070D0;  // opaque blue (alpha, red, green, blue)
}

}  // namespace

std::string InformationIconFile() {
    const std::uint32_t pixelBytes = kSize * kSize * 4;
    const std::uint32_t maskBytes = kSize * 4;  // one bit a pixel, rows padded to 32 bits
    const std::uint32_t imageBytes = 40 + pixelBytes + maskBytes;
    std::string out;
    put16(out, 0);  // icon directory
    put16(out, 1);
    put16(out, 1);
    out += static_cast<char>(kSize);  // directory entry
    out += static_cast<char>(kSize);
    out += '\0';
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, imageBytes);
    put32(out, 6 + 16);
    put32(out, 40);  // bitmap header; the height counts colour and mask together
    put32(out, kSize);
    put32(out, 2 * kSize);
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i) put32(out, 0);
    for (int y = kSize - 1; y >= 0; --y) {  // rows from the bottom
        for (int x = 0; x < kSize; ++x) put32(out, pixel(x, y));
    }
    out.append(maskBytes, '\0');  // the alpha channel decides; the mask shows everything
    return out;
}

}  // namespace trv::test
