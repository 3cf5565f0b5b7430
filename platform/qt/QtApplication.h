#pragma once

#include <array>
#include <memory>

class QApplication;

namespace trv::qt {

// The Qt application of a windowed run. Create it in `main` before any window and keep it
// until every window is gone.
class QtApplication {
  public:
    // Throws std::runtime_error when there is no display to show windows on. Qt sees only
    // the program's path: the program's own arguments (a dealer's password among them)
    // must never be taken for Qt options.
    explicit QtApplication(char* programPath);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

  private:
    // Qt keeps referring to the arguments it was given, so they live as long as it does.
    int argc_ = 1;
    std::array<char*, 2> argv_{};
    std::unique_ptr<QApplication> application_;
};

}  // namespace trv::qt
