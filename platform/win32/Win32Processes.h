#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace trv::win32 {

// The command line of an argument vector: every argument in quotation marks, with
// backslashes and quotation marks escaped so that the started program's C runtime splits
// it back into exactly the same arguments.
std::wstring QuotedCommandLine(const std::vector<std::string>& command);

// Child processes through CreateProcessW, in the window style asked for.
class Win32Processes final : public Processes {
  public:
    explicit Win32Processes(std::string failureSource) : source_(std::move(failureSource)) {}
    ~Win32Processes() override;
    Win32Processes(const Win32Processes&) = delete;
    Win32Processes& operator=(const Win32Processes&) = delete;

    std::int32_t start(const std::vector<std::string>& command, WindowStyle style,
                       bool willWait) override;
    std::int32_t exitCode(std::int32_t processId) override;

  private:
    std::string source_;
    // Processes started to be waited for keep their handle until their exit code is read:
    // without it, an ended process may vanish (exit code lost) or its id be given to
    // another one.
    std::map<std::int32_t, void*> waited_;
    std::map<std::int32_t, std::int32_t> ended_;  // exit codes already read through them
};

}  // namespace trv::win32
