#pragma once

#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"

namespace trv::posix {

// The desktop shell on Linux: the program that opens ".html" documents is the one the
// desktop names, and programs are started with an argument vector.
class PosixShell final : public Shell {
  public:
    PosixShell(Processes& processes, const SystemInfo& system, std::string failureSource)
        : processes_(processes), system_(system), source_(std::move(failureSource)) {}

    ExecutableLookup findExecutable(const std::string& documentPath) override;
    void open(const std::string& program, const std::string& argument) override;
    void openWithBrowserAutomation(const std::string& url) override;

  private:
    Processes& processes_;
    const SystemInfo& system_;
    std::string source_;
};

}  // namespace trv::posix
