#include "platform/RasStructures.h"

#include <algorithm>

namespace trv::ras {

bool Fits(std::size_t bufferSize, std::uint32_t offset, std::uint32_t width) {
    return static_cast<std::size_t>(offset) + width <= bufferSize;
}

void PutWord(std::span<std::uint8_t> buffer, WordField field, std::uint32_t value) {
    const std::uint32_t width = field.width == 8 ? 8 : 4;
    if (!Fits(buffer.size(), field.offset, width)) return;
    for (std::uint32_t i = 0; i < width; ++i)
        buffer[field.offset + i] = i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

std::uint32_t GetWord(std::span<const std::uint8_t> buffer, WordField field) {
    if (!Fits(buffer.size(), field.offset, 4)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{buffer[field.offset + i]} << (8 * i);
    return value;
}

void PutSize(std::span<std::uint8_t> buffer, std::uint32_t size) {
    PutWord(buffer, WordField{0, 4}, size);
}
std::uint32_t GetSize(std::span<const std::uint8_t> buffer) {
    return GetWord(buffer, WordField{0, 4});
}

void PutText(std::span<std::uint8_t> buffer, TextField field, std::string_view ansi) {
    if (field.width == 0 || !Fits(buffer.size(), field.offset, field.width)) return;
    const std::size_t length = std::min<std::size_t>(ansi.size(), field.width - 1);
    auto place = buffer.subspan(field.offset, field.width);
    std::fill(place.begin(), place.end(), std::uint8_t{0});
    std::copy_n(ansi.begin(), length, place.begin());
}

std::string GetText(std::span<const std::uint8_t> buffer, TextField field) {
    if (!Fits(buffer.size(), field.offset, field.width)) return "";
    auto place = buffer.subspan(field.offset, field.width);
    auto end = std::find(place.begin(), place.end(), std::uint8_t{0});
    return std::string(place.begin(), end);
}

void PutAddress(std::span<std::uint8_t> buffer, WordField field,
                std::array<std::uint8_t, 4> address) {
    if (!Fits(buffer.size(), field.offset, 4)) return;
    std::copy(address.begin(), address.end(), buffer.begin() + field.offset);
}
std::array<std::uint8_t, 4> GetAddress(std::span<const std::uint8_t> buffer, WordField field) {
    std::array<std::uint8_t, 4> address{};
    if (Fits(buffer.size(), field.offset, 4)) {
        std::copy_n(buffer.begin() + field.offset, 4, address.begin());
    }
    return address;
}

}  // namespace trv::ras
