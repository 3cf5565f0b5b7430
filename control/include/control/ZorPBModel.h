#pragma once

// What the progress-bar control "zorActiveX.zorPB" is, whatever toolkit paints it: a
// horizontal bar whose value is a 16-bit percentage. Both builds of "zorActiveX.ocx" (the
// Linux module and the Windows DLL) answer with these rules.

#include <algorithm>
#include <cstdint>

namespace zor {

inline constexpr const char* kClassName = "zorActiveX.zorPB";
inline constexpr std::int16_t kMinimum = 0;
inline constexpr std::int16_t kMaximum = 100;

// The value the bar holds after `requested` was set: kept within minimum and maximum.
constexpr std::int16_t BarValue(std::int16_t requested) {
    return std::clamp(requested, kMinimum, kMaximum);
}

// How many of `width` pixels the bar fills at `value`.
constexpr int FilledWidth(std::int16_t value, int width) {
    if (width <= 0) return 0;
    return static_cast<int>(static_cast<long long>(BarValue(value) - kMinimum) * width /
                            (kMaximum - kMinimum));
}

}  // namespace zor
