#pragma once

#include <string>

#include "platform/WindowToolkit.h"

namespace trv::agent {

// The most characters a message shows; a longer text is cut there (see LimitedText).
inline constexpr std::size_t kLongestMessage = 64 * 1024;

// The icon file of a message style ("W95MBX01.ICO" for critical, ...); "" for any other.
std::string IconFileForStyle(int style);

// The agent's own message dialog: modeless, topmost, one window per message, with the
// style's icon loaded from the program folder.
class MessageDialog {
  public:
    MessageDialog(WindowToolkit& windows, std::string programFolder)
        : windows_(windows), programFolder_(std::move(programFolder)) {}

    // Returns once the dialog is on the screen. A text longer than kLongestMessage is cut. A
    // missing icon file is a failure that reaches the caller; the dialog is then not shown.
    void ShowMessage(const std::string& text, const std::string& title, int style) const;

  private:
    WindowToolkit& windows_;
    std::string programFolder_;
};

}  // namespace trv::agent
