#include "Win32Text.h"

#include <windows.h>

namespace trv::win32 {

std::wstring ToWide(unsigned codePage, std::string_view text) {
    if (text.empty()) return {};
    int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string FromWide(unsigned codePage, unsigned long flags, std::wstring_view text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::wstring Widen(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view utf16) {
    return FromWide(CP_UTF8, 0, utf16);
}

std::wstring WidenSystemAnsi(std::string_view ansi) {
    return ToWide(CP_ACP, ansi);
}

std::string NarrowToSystemAnsi(std::wstring_view utf16) {
    return FromWide(CP_ACP, 0, utf16);
}

}  // namespace trv::win32
