/*
 * Shows the progress bar in one of two layouts and decides who may close it. Each close arrives at
 * `closeEvent`, where `closingByProgram_` tells the program's own close from the user's. The
 * program's is accepted, the installer's user is refused, and for the agent `onCloseByUser_`
 * decides.
 */
#include "ProgressWindow.h"

#include <QCloseEvent>

#include "Twips.h"

namespace trv::qt {
namespace {

constexpr int kClientWidth = 5190;
constexpr int kClientHeight = 1440;

Qt::WindowFlags FlagsFor(ProgressLayout layout) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout == ProgressLayout::Agent) flags |= Qt::WindowMinMaxButtonsHint;
    return flags;
}

}  // namespace

ProgressWindow::ProgressWindow(ProgressLayout layout, std::function<bool()> onCloseByUser)
    : QWidget(nullptr, FlagsFor(layout)),
      layout_(layout),
      bar_(new QProgressBar(this)),
      onCloseByUser_(std::move(onCloseByUser)) {
    setObjectName("frmProgress");
    bar_->setObjectName("zorPB1");
    const Twips twips = Twips::ofPrimaryScreen();
    const QSize client = twips.size(kClientWidth, kClientHeight);
    setFixedSize(client);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    if (layout == ProgressLayout::Installer) {
        setWindowTitle("TRV Setup in process...");
        bar_->setGeometry(twips.rect(120, 480, 4935, 375));
    } else {
        bar_->setGeometry(twips.rect(120, 360, 4920, 390));
    }
    move(CentredOnScreen(client));
}

void ProgressWindow::closeByProgram() {
    // `close()` delivers the close event before it returns, so the flag covers just this one close
    // and a later one by the user is judged afresh.
    closingByProgram_ = true;
    close();
    closingByProgram_ = false;
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    if (closingByProgram_) {
        event->accept();
        return;
    }
    // The installer's window stays while files are being copied.
    if (layout_ == ProgressLayout::Installer) {
        event->ignore();
        return;
    }
    // Without a callback the window simply closes. QtWindows answers false when it has a handler
    // to run, which it queues until this event is over.
    if (!onCloseByUser_ || onCloseByUser_()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace trv::qt
