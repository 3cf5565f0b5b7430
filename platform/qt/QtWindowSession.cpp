// The window module's entry: the Qt windows a program loads with this module when it first
// shows a window (see posix/QtUiLoader.cpp).

#include <exception>
#include <string>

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
}  // namespace trv

// Opens the windows, or gives nothing and says why in `error` (no display to show them on).
// The program deletes the session it gets; the module stays loaded until the program ends.
extern "C" __attribute__((visibility("default"))) trv::NativeWindowSession* TrvOpenQtUi(
    char* programPath, const char* failureSource, std::string* error) {
    try {
        return new trv::QtWindowSession(programPath, failureSource);
    } catch (const std::exception& failure) {
        *error = failure.what();
        return nullptr;
    }
}
