/*
 * Lower-cases and compares text byte by byte under the C locale, and formats Unix seconds as UTC.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace trv {

std::string ToLower(std::string_view text) {
    std::string lower(text);
    // std::tolower is undefined for negative values other than EOF, so each char passes through
    // unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Unequal lengths are settled without making the two copies.
    return a.size() == b.size() && ToLower(a) == ToLower(b);
}

std::string FormatUtc(long long unix_seconds) {
    const std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

}  // namespace trv
