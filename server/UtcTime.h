#pragma once

#include <string>

namespace trv::server {

// UTC time as "YYYY-MM-DD HH:MM:SS", for listings and generated acknowledgements.
std::string FormatUtc(long long unixSeconds);

}  // namespace trv::server
