#pragma once

#include <memory>

class QApplication;

namespace trv::qt {

// The Qt application of a windowed run. Create it in `main` before any window and keep it
// until every window is gone.
class QtApplication {
  public:
    // Throws std::runtime_error when there is no display to show windows on.
    QtApplication(int& argc, char** argv);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

  private:
    std::unique_ptr<QApplication> application_;
};

}  // namespace trv::qt
