#pragma once

#include <algorithm>
#include <string_view>

namespace trv::rassim {

// Entry names and phonebook keys match without regard to ASCII letter case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace trv::rassim
