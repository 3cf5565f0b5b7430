#include "QtApplication.h"
#include "QtWindows.h"
#include "platform/ProgramStart.h"

namespace trv {
namespace {

class QtWindowSession final : public NativeWindowSession {
  public:
    QtWindowSession(char* programPath, const std::string& failureSource)
        : application_(programPath), windows_(failureSource) {}
    WindowToolkit& windows() override { return windows_; }

  private:
    // Qt's application object comes before every window and goes after them.
    qt::QtApplication application_;
    qt::QtWindows windows_;
};

}  // namespace

std::unique_ptr<NativeWindowSession> OpenNativeWindows(char* programPath,
                                                       const std::string& failureSource) {
    return std::make_unique<QtWindowSession>(programPath, failureSource);
}

}  // namespace trv
