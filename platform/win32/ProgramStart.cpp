#include "platform/ProgramStart.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "Win32Text.h"

namespace trv {
namespace {

// Where the arguments begin in a command line: after the program's name (quoted or not) and
// the blanks that follow it.
std::size_t ArgumentsStart(std::wstring_view line) {
    bool quoted = false;
    std::size_t at = 0;
    for (; at < line.size(); ++at) {
        if (line[at] == L'"') quoted = !quoted;
        if (!quoted && (line[at] == L' ' || line[at] == L'\t')) break;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return at;
}

// Writes '*' over the stretch of one copy of the command line (UTF-16, `units` long).
void HideInLine(wchar_t* line, std::size_t units, const CommandTextSpot& spot) {
    const std::size_t start = ArgumentsStart(std::wstring_view(line, units));
    const std::string arguments = win32::Narrow(std::wstring_view(line + start, units - start));
    if (spot.offset >= arguments.size()) return;
    // The spot counts UTF-8 bytes of the arguments; the line holds UTF-16 units.
    const std::size_t from = start + win32::Widen(arguments.substr(0, spot.offset)).size();
    const std::size_t count = win32::Widen(arguments.substr(spot.offset, spot.length)).size();
    for (std::size_t i = from; i < units && i < from + count; ++i) line[i] = L'*';
}

// The process's parameters block in its environment block: the command line there is the one
// other processes read (the process list, WMI), so that is the copy that must change.
// NtQueryInformationProcess is taken from ntdll at run time, as its documentation advises.
UNICODE_STRING* SystemCommandLine() {
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    if (!query) return nullptr;
    PROCESS_BASIC_INFORMATION basic{};
    if (query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return nullptr;
    if (!basic.PebBaseAddress || !basic.PebBaseAddress->ProcessParameters) return nullptr;
    return &basic.PebBaseAddress->ProcessParameters->CommandLine;
}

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
    return win32::Narrow(line.substr(ArgumentsStart(line)));
}

// Both the environment block's command line and the buffer GetCommandLineW hands out are
// overwritten: on current systems the second is the first, but nothing promises that.
void HideCommandText(int, char**, const CommandTextSpot& spot) {
    wchar_t* fromProcess = GetCommandLineW();
    if (UNICODE_STRING* shown = SystemCommandLine(); shown && shown->Buffer) {
        HideInLine(shown->Buffer, shown->Length / sizeof(wchar_t), spot);
        if (shown->Buffer == fromProcess) return;
    }
    if (fromProcess) HideInLine(fromProcess, std::wcslen(fromProcess), spot);
}

std::optional<std::vector<std::string>> CommandWords(int, char**) {
    return std::nullopt;
}

void WriteStandardOutputAsBytes() {
    _setmode(_fileno(stdout), _O_BINARY);
}

bool WriteToStandardOutput(std::string_view bytes) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(output, bytes.data(), piece, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Windows has no signal for a broken pipe: the write fails.
void IgnoreBrokenPipes() {}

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

}  // namespace trv
