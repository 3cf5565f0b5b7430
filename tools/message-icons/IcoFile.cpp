/*
 * Encodes square images as one icon file: a 6-byte header, a 16-byte directory entry for each
 * image, then the bitmaps in the same order. EncodeIcoFile has EncodeBitmap build the bitmaps
 * first, because the directory states their lengths and offsets. Numbers go through Put16 and
 * Put32, which write the low byte first as the format demands, whatever the host's byte order.
 */
#include "IcoFile.h"

#include <cstdint>
#include <stdexcept>

namespace trv::icons {
namespace {

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One image as the bitmap info header, the colour rows and the mask rows, all bottom-up.
std::string EncodeBitmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    // A mask row has one bit per pixel and is padded to a multiple of four bytes: 16 pixels take 4
    // bytes, 48 pixels take (79 / 32) * 4 = 8.
    const int maskRowBytes = ((size + 31) / 32) * 4;
    std::string out;
    Put32(out, 40);                                    // header size
    Put32(out, static_cast<std::uint32_t>(size));      // width
    Put32(out, static_cast<std::uint32_t>(size * 2));  // colour and mask rows together
    Put16(out, 1);                                     // planes
    Put16(out, 32);                                    // bits per pixel
    Put32(out, 0);                                     // no compression
    // Bytes of colour and mask without the header: for size 16, 1024 + 64 = 1088.
    Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskRowBytes * size));
    // The header ends with two resolutions and two palette counts, which may be zero at 32 bits
    // per pixel.
    for (int unused = 0; unused < 4; ++unused) Put32(out, 0);

    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            out += static_cast<char>(qBlue(pixel));
            out += static_cast<char>(qGreen(pixel));
            out += static_cast<char>(qRed(pixel));
            out += static_cast<char>(qAlpha(pixel));
        }
    }
    // The mask marks the transparent pixels, for loaders that ignore the alpha channel.
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskRowBytes), '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) < 128) {
                // The highest bit is the leftmost pixel: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        out += row;
    }
    return out;
}

}  // namespace

std::string EncodeIcoFile(const std::vector<QImage>& images) {
    std::vector<std::string> bitmaps;
    for (const QImage& image : images) {
        // The directory has one byte each for width and height, where 0 means 256, so nothing
        // larger can be stated.
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256) {
            throw std::invalid_argument("icon images must be square, 1 to 256 pixels");
        }
        bitmaps.push_back(EncodeBitmap(image));
    }
    std::string out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, static_cast<std::uint16_t>(images.size()));
    // Offsets count from the start of the file. With three images the first bitmap begins at 6 +
    // 48 = 54, and each later one where the one before it ends.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        out += static_cast<char>(size == 256 ? 0 : size);  // width
        out += static_cast<char>(size == 256 ? 0 : size);  // height
        out += '\0';                                       // no palette
        out += '\0';                                       // reserved
        Put16(out, 1);                                     // planes
        Put16(out, 32);                                    // bits per pixel
        Put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(bitmaps[i].size());
    }
    for (const std::string& bitmap : bitmaps) out += bitmap;
    return out;
}

}  // namespace trv::icons
