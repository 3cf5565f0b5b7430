#pragma once

#include <string>
#include <string_view>

namespace trv {

std::string ToLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// UTC time as "YYYY-MM-DD HH:MM:SS", for listings and generated acknowledgements.
std::string FormatUtc(long long unix_seconds);

}  // namespace trv
