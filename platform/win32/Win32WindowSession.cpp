// The native windows of a Windows program: the Win32 toolkit, part of the program itself.
#include <memory>
#include <string>

#include "Win32Windows.h"
#include "platform/ProgramStart.h"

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

std::unique_ptr<NativeWindowSession> OpenNativeUi(char*, const std::string& failureSource) {
    return std::make_unique<Win32WindowSession>(failureSource);
}

}  // namespace trv
