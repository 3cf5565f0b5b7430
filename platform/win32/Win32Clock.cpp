/*
 * Takes a single snapshot of the local time and formats it twice, so that the date and the time
 * belong to the same moment.
 */
#include "Win32Clock.h"

#include <windows.h>

#include "Win32Text.h"

namespace trv::win32 {

std::string Win32Clock::localDateTimeText() const {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[128] = {};
    wchar_t time[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    return Narrow(date) + " " + Narrow(time);
}

}  // namespace trv::win32
