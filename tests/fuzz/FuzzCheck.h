#pragma once

// What the fuzz targets share: the input as text, and a check that stops the run with a
// message when a property of the code under test does not hold, so that libFuzzer keeps
// the input that showed it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace trv::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void Check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "Property does not hold: %s\n", property);
    std::abort();
}

}  // namespace trv::fuzz
