#include "TransferText.h"

#include <algorithm>
#include <cstdio>

namespace trv {

std::string ByteCountText(std::uint64_t bytes) {
    constexpr std::uint64_t kKilo = 1024;
    if (bytes < kKilo) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const bool mega = bytes >= kKilo * kKilo;
    const double value =
        static_cast<double>(bytes) / static_cast<double>(mega ? kKilo * kKilo : kKilo);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, mega ? "MB" : "KB");
    return text;
}

std::string TransferFileLine(const TransferView& view) {
    if (view.file <= 0) return "";
    std::string line = "File " + std::to_string(view.file);
    if (view.files > 0) line += " of " + std::to_string(view.files);
    if (!view.name.empty()) line += ": " + view.name;
    return line;
}

std::string TransferBytesLine(const TransferView& view) {
    std::string line = ByteCountText(view.bytes);
    if (view.bytesTotal > 0) line += " of " + ByteCountText(view.bytesTotal);
    return line;
}

int TransferPercent(const TransferView& view) {
    if (view.bytesTotal > 0) {
        const std::uint64_t done = std::min(view.bytes, view.bytesTotal);
        return static_cast<int>(done * 100 / view.bytesTotal);
    }
    if (view.files > 0 && view.file > 0) {
        return std::clamp((view.file - 1) * 100 / view.files, 0, 100);
    }
    return 0;
}

}  // namespace trv
