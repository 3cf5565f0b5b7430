#pragma once

#include <string>
#include <string_view>

namespace trv::win32 {

// The program's strings are UTF-8; the system's wide-character functions take UTF-16.
// Broken UTF-8 becomes U+FFFD rather than an error.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Text in the system's ANSI code page, for the few functions that only come in an "A"
// form. Characters the code page lacks become "?".
std::string ToSystemAnsi(std::string_view utf8);

}  // namespace trv::win32
