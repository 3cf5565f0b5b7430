#pragma once

#include <QProgressBar>
#include <QWidget>
#include <functional>

#include "platform/WindowToolkit.h"

namespace trv::qt {

// frmProgress: a bar (zorPB1) and the step text as the window's title, in the agent's
// layout or the installer's (its own bar place, no minimise or maximise button, and a
// close by the user refused).
class ProgressWindow final : public QWidget {
  public:
    // `onCloseByUser` runs when the user closes the agent's window from its title bar and
    // says whether it closes.
    ProgressWindow(ProgressLayout layout, std::function<bool()> onCloseByUser);

    ProgressLayout layout() const { return layout_; }

    void setPBValue(std::int16_t value) { bar_->setValue(value); }
    std::int16_t PBValue() const { return static_cast<std::int16_t>(bar_->value()); }

    // Closes the window as the program does it, which no layout refuses.
    void closeByProgram();

    QProgressBar* bar() const { return bar_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ProgressLayout layout_;
    QProgressBar* bar_;
    std::function<bool()> onCloseByUser_;
    bool closingByProgram_ = false;
};

}  // namespace trv::qt
