/*
 * Looks up the system's text for an error code, leaving placeholders such as %1 as they stand, and
 * returns an empty string on failure.
 */
#include "Win32SystemMessages.h"

#include <windows.h>

#include "Win32Text.h"

namespace trv::win32 {

std::string Win32SystemMessages::messageText(std::int32_t code) const {
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0, buffer, 512, nullptr);
    return length > 0 ? Narrow(std::wstring_view(buffer, length)) : "";
}

}  // namespace trv::win32
