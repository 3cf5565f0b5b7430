#include "PosixClock.h"

#include <cstdio>
#include <ctime>

namespace trv::posix {

// The rendering a Windows machine with United States settings gives a date-and-time value:
// month/day/year without leading zeros, then the twelve-hour time with seconds.
std::string PosixClock::localDateTimeText() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%02d:%02d %s", local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900, hour12, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

}  // namespace trv::posix
