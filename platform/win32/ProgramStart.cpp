#include "platform/ProgramStart.h"

#include <windows.h>

#include "Win32Text.h"
#include "Win32Windows.h"

namespace trv {
namespace {

class Win32WindowSession final : public NativeWindowSession {
  public:
    explicit Win32WindowSession(const std::string& failureSource) : windows_(failureSource) {}
    WindowToolkit& windows() override { return windows_; }

  private:
    win32::Win32Windows windows_;
};

}  // namespace

std::string ProgramFolder(const char*) {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : win32::Narrow(path.substr(0, slash));
}

// The command line exactly as the system hands it over, without the program's name.
std::string CommandArguments(int, char**) {
    std::wstring_view line = GetCommandLineW();
    bool quoted = false;
    std::size_t at = 0;
    for (; at < line.size(); ++at) {
        if (line[at] == L'"') quoted = !quoted;
        if (!quoted && (line[at] == L' ' || line[at] == L'\t')) break;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return win32::Narrow(line.substr(at));
}

std::optional<std::vector<std::string>> CommandWords(int, char**) {
    return std::nullopt;
}

void ShowProgramText(const std::string& title, const std::string& text) {
    // A program of the windows subsystem has a standard output only when its starter gave
    // it one (redirected to a file or a pipe, or an inherited console).
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_UNKNOWN) {
        DWORD written = 0;
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(title).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

std::string CurrentDirectory() {
    std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return "";
    path.resize(length);
    return win32::Narrow(path);
}

std::string SystemProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) return "";
    path.resize(length);
    return win32::Narrow(path);
}

std::unique_ptr<NativeWindowSession> OpenNativeWindows(char*, const std::string& failureSource) {
    return std::make_unique<Win32WindowSession>(failureSource);
}

}  // namespace trv
