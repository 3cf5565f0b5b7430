#include "TransferWindow.h"

#include <QCloseEvent>

#include "Twips.h"
#include "shared/TransferText.h"

namespace trv::qt {
namespace {

// In twips, as the other windows: as wide as the progress window, a line of text above and
// below the bar.
constexpr int kClientWidth = 5190;
constexpr int kClientHeight = 1500;
// The message dialog's height: the window goes below where a dialog stands, so that a
// result shown while the next transfer runs is not hidden by it.
constexpr int kDialogHeight = 5340;
constexpr int kGap = 600;  // room for the dialog's frame and the window's title bar

}  // namespace

TransferWindow::TransferWindow(std::function<bool()> onCloseByUser)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      file_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      bytes_(new QLabel(this)),
      onCloseByUser_(std::move(onCloseByUser)) {
    setObjectName("frmTransfer");
    const Twips twips = Twips::ofPrimaryScreen();
    const QSize client = twips.size(kClientWidth, kClientHeight);
    setFixedSize(client);
    file_->setGeometry(twips.rect(120, 120, 4920, 300));
    bar_->setGeometry(twips.rect(120, 480, 4920, 390));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bytes_->setGeometry(twips.rect(120, 990, 4920, 300));
    move(BelowCentreOfScreen(client, twips.pixels(kDialogHeight), twips.pixels(kGap)));
    // It shows what goes on and takes no input: the dealer's focus stays where it is.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TransferWindow::show(const TransferView& view) {
    setWindowTitle(QString::fromStdString(view.title));
    file_->setText(QString::fromStdString(TransferFileLine(view)));
    bar_->setValue(TransferPercent(view));
    bytes_->setText(QString::fromStdString(TransferBytesLine(view)));
    QWidget::show();
}

void TransferWindow::closeByProgram() {
    closingByProgram_ = true;
    close();
    closingByProgram_ = false;
}

void TransferWindow::closeEvent(QCloseEvent* event) {
    if (closingByProgram_ || !onCloseByUser_ || onCloseByUser_()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace trv::qt
