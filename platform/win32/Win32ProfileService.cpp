#include "Win32ProfileService.h"

#include <windows.h>

#include "Win32Text.h"

namespace trv::win32 {
namespace {

// The buffer the service fills: 254 characters and the terminating NUL.
constexpr DWORD kValueBuffer = 255;

}  // namespace

std::string Win32ProfileService::read(const std::string& section, const std::string& key,
                                      const std::string& path) {
    if (path.empty()) return "";
    char buffer[kValueBuffer] = {};
    DWORD length =
        GetPrivateProfileStringA(codec_.fromUtf8(section).c_str(), codec_.fromUtf8(key).c_str(), "",
                                 buffer, kValueBuffer, ToSystemAnsi(path).c_str());
    return codec_.toUtf8(std::string_view(buffer, length));
}

bool Win32ProfileService::write(const std::string& section, const std::string& key,
                                const std::string& value, const std::string& path) {
    if (path.empty()) return false;
    return WritePrivateProfileStringA(codec_.fromUtf8(section).c_str(),
                                      codec_.fromUtf8(key).c_str(), codec_.fromUtf8(value).c_str(),
                                      ToSystemAnsi(path).c_str()) != 0;
}

}  // namespace trv::win32
