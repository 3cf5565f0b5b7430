/*
 * Turns system error codes into readable text and into Failure exceptions. Many codes share one
 * Failure number, so the system's own message is appended to keep the exact cause visible.
 */
#include "Win32Errors.h"

#include <windows.h>

#include "Win32Text.h"
#include "platform/Failure.h"

namespace trv::win32 {

std::string SystemErrorText(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, so the pointer's address is passed and LocalFree must
    // release it. Inserts are ignored because no arguments are supplied for placeholders such as
    // %1.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // Reached when the system has no message for the code: 99999 would then read "error 99999".
    if (text.empty()) return "error " + std::to_string(code);
    return Narrow(text);
}

void ThrowFileFailure(std::uint32_t code, const std::string& source, const std::string& path) {
    // Codes not listed in the switch keep this general number and text.
    std::int32_t number = error::kPathFileAccessError;
    std::string text = "Path/File access error";
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            number = error::kFileNotFound;
            text = "File not found";
            break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            number = error::kPathNotFound;
            text = "Path not found";
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            number = error::kPermissionDenied;
            text = "Permission denied";
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            number = error::kDiskFull;
            text = "Disk full";
            break;
        default:
            break;
    }
    throw Failure(number, source, text + ": " + path + " (" + SystemErrorText(code) + ")");
}

}  // namespace trv::win32
