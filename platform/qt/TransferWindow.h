#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <functional>

#include "platform/WindowToolkit.h"

namespace trv::qt {

// The transfer window: what a transfer after the login is doing, in its title, the file at
// hand, a bar and the bytes moved of their total. No minimise or maximise button.
class TransferWindow final : public QWidget {
  public:
    // `onCloseByUser` runs when the user closes the window from its title bar and says
    // whether it closes.
    explicit TransferWindow(std::function<bool()> onCloseByUser);

    void show(const TransferView& view);
    // Closes the window as the program does it, which is never refused.
    void closeByProgram();

    QLabel* fileLine() const { return file_; }
    QLabel* bytesLine() const { return bytes_; }
    QProgressBar* bar() const { return bar_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* file_;
    QProgressBar* bar_;
    QLabel* bytes_;
    std::function<bool()> onCloseByUser_;
    bool closingByProgram_ = false;
};

}  // namespace trv::qt
