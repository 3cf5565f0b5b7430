#pragma once

#include <string>

#include "platform/Shell.h"

namespace trv::win32 {

// The desktop shell (FindExecutableW, ShellExecuteW) and the browser's automation object.
class Win32Shell final : public Shell {
  public:
    explicit Win32Shell(std::string failureSource) : source_(std::move(failureSource)) {}

    ExecutableLookup findExecutable(const std::string& documentPath) override;
    // The argument goes over quoted, so an address can never become several arguments.
    void open(const std::string& program, const std::string& argument) override;
    // Internet Explorer's automation object: Navigate to the address, then make it visible.
    void openWithBrowserAutomation(const std::string& url) override;

  private:
    std::string source_;
};

}  // namespace trv::win32
