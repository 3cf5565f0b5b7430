#pragma once

#include <windows.h>
// After windows.h, which it builds on:
#include <winhttp.h>

#include <optional>
#include <string>

#include "platform/HttpRedirects.h"

namespace trv::win32 {

// An http or https address, cracked into what a connection and a request need.
struct Address {
    std::wstring text, host, target;
    INTERNET_PORT port = 0;
    bool secure = false;

    UrlOrigin origin() const;
};

// Nothing when the text is no address, or one of another scheme.
std::optional<Address> ReadAddress(const std::wstring& text);

// A redirect's Location, which may be relative, resolved against the address it came from;
// "" when it cannot be.
std::wstring Resolved(const std::wstring& base, const std::wstring& location);

}  // namespace trv::win32
