#include "Win32Processes.h"

#include <windows.h>

#include "Win32Errors.h"
#include "Win32Text.h"
#include "platform/Failure.h"

namespace trv::win32 {
namespace {

WORD ShowCommand(WindowStyle style) {
    switch (style) {
        case WindowStyle::Hidden:
            return SW_HIDE;
        case WindowStyle::Minimized:
            return SW_SHOWMINIMIZED;
        case WindowStyle::Normal:
            break;
    }
    return SW_SHOWNORMAL;
}

void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quotation mark are doubled, and the mark escaped.
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Backslashes before the closing quotation mark are doubled, so it stays a closing one.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring QuotedCommandLine(const std::vector<std::string>& command) {
    std::wstring line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += L' ';
        AppendQuoted(line, Widen(argument));
    }
    return line;
}

Win32Processes::~Win32Processes() {
    for (auto& [id, handle] : waited_) CloseHandle(handle);
}

std::int32_t Win32Processes::start(const std::vector<std::string>& command, WindowStyle style,
                                   bool willWait) {
    if (command.empty() || command.front().empty()) {
        throw Failure(error::kInvalidProcedureCall, source_, "Invalid procedure call or argument");
    }
    std::wstring line = QuotedCommandLine(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = ShowCommand(style);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ThrowFileFailure(GetLastError(), source_, command.front());
    }
    CloseHandle(process.hThread);
    auto id = static_cast<std::int32_t>(process.dwProcessId);
    if (willWait) {
        if (auto old = waited_.find(id); old != waited_.end()) CloseHandle(old->second);
        waited_[id] = process.hProcess;
        ended_.erase(id);
    } else {
        CloseHandle(process.hProcess);
        ended_.erase(id);
    }
    return id;
}

std::int32_t Win32Processes::exitCode(std::int32_t processId) {
    if (auto it = ended_.find(processId); it != ended_.end()) return it->second;
    DWORD code = 0;
    if (auto own = waited_.find(processId); own != waited_.end()) {
        if (!GetExitCodeProcess(own->second, &code)) code = 0;
        // A running process reports STILL_ACTIVE and keeps its handle, so that a later call can
        // ask again.
        if (code != STILL_ACTIVE) {
            CloseHandle(own->second);
            waited_.erase(own);
            ended_[processId] = static_cast<std::int32_t>(code);
        }
        return static_cast<std::int32_t>(code);
    }
    // Someone else's process: asking for its exit code needs no more than this right.
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process) return 0;
    if (!GetExitCodeProcess(process, &code)) code = 0;
    CloseHandle(process);
    return static_cast<std::int32_t>(code);
}

}  // namespace trv::win32
