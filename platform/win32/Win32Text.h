#pragma once

#include <string>
#include <string_view>

namespace trv::win32 {

// Bytes in a code page to UTF-16 and back, as MultiByteToWideChar and WideCharToMultiByte
// convert them (flags are the latter's, e.g. WC_NO_BEST_FIT_CHARS).
std::wstring ToWide(unsigned codePage, std::string_view text);
std::string FromWide(unsigned codePage, unsigned long flags, std::wstring_view text);

// The program's strings are UTF-8; the system's wide-character functions take UTF-16.
// Broken UTF-8 becomes U+FFFD rather than an error.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Bytes in the system's ANSI code page and UTF-16, converted as the system's "A" functions
// convert them on their way to and from the wide ones.
std::wstring WidenSystemAnsi(std::string_view ansi);
std::string NarrowToSystemAnsi(std::wstring_view utf16);

}  // namespace trv::win32
