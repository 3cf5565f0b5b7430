#pragma once

#include <string>

namespace trv {

// UTC time as "YYYY-MM-DD HH:MM:SS", for listings and generated acknowledgements.
std::string FormatUtc(long long unixSeconds);

}  // namespace trv
