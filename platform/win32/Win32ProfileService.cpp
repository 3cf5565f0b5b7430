#include "Win32ProfileService.h"

#include <windows.h>

#include "Win32Text.h"
#include "shared/IniText.h"

namespace trv::win32 {

// The service's wide forms, so that the path keeps every letter of its folders' names
// (a folder named in a script the ANSI code page lacks is then found too). Section, key and
// value are the file's code page bytes, handed on and taken back as the "A" forms would.
std::string Win32ProfileService::readValue(const std::string& section, const std::string& key,
                                           const std::string& path, std::size_t longest) {
    if (path.empty()) return "";
    // A file in a form the service misreads is read the way the service reads the others.
    if (auto bytes = bytesIfMisread(path)) {
        return ReadIniFileValue(std::move(*bytes), section, key, longest, codec_);
    }
    // The service fills `longest` characters and the terminating NUL.
    std::wstring buffer(longest + 1, L'\0');
    DWORD length =
        GetPrivateProfileStringW(WidenSystemAnsi(codec_.fromUtf8(section)).c_str(),
                                 WidenSystemAnsi(codec_.fromUtf8(key)).c_str(), L"", buffer.data(),
                                 static_cast<DWORD>(buffer.size()), Widen(path).c_str());
    // A value proves the file readable; only an empty one needs a look at the file.
    if (length == 0) checkReadable(path);
    return codec_.toUtf8(NarrowToSystemAnsi(std::wstring_view(buffer.data(), length)));
}

std::optional<std::string> Win32ProfileService::bytesIfMisread(const std::string& path) {
    if (!files_.exists(path)) return std::nullopt;
    std::string bytes;
    try {
        bytes = files_.readFile(path);
    } catch (const Failure&) {
        return std::nullopt;  // the service's own read tells what it can
    }
    if (SystemReadsSettings(bytes)) return std::nullopt;
    return bytes;
}

void Win32ProfileService::checkReadable(const std::string& path) {
    if (!files_.exists(path)) return;
    try {
        files_.readFile(path);
    } catch (const Failure& failure) {
        // Removed since it was looked for: as missing as one that never was.
        if (failure.number() == error::kFileNotFound) return;
        throw UnreadableSettings(path, failure);
    }
}

bool Win32ProfileService::write(const std::string& section, const std::string& key,
                                const std::string& value, const std::string& path) {
    if (path.empty()) return false;
    try {
        if (auto bytes = bytesIfMisread(path)) {
            files_.writeFileDurably(
                path, WriteIniFileValue(std::move(*bytes), section, key, value, codec_));
            return true;
        }
    } catch (const Failure&) {
        return false;
    }
    return WritePrivateProfileStringW(WidenSystemAnsi(codec_.fromUtf8(section)).c_str(),
                                      WidenSystemAnsi(codec_.fromUtf8(key)).c_str(),
                                      WidenSystemAnsi(codec_.fromUtf8(value)).c_str(),
                                      Widen(path).c_str()) != 0;
}

}  // namespace trv::win32
