/*
 * Turns Unix seconds into UTC text through gmtime_r, so the process's time zone does not shift it.
 */
#include "UtcTime.h"

#include <ctime>

namespace trv::server {

std::string FormatUtc(long long unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

}  // namespace trv::server
