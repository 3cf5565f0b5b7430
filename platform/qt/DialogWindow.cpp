/*
 * Builds a message window of fixed size from measures in twips and reports its closing to its
 * owner. The OK button, the title bar and a close by the program all end in `closeEvent`, which
 * calls `onClosed_` with the window itself. In QtWindows that callback only moves the window to a
 * list of closed ones, to be deleted later, because the window is still inside its own event.
 */
#include "DialogWindow.h"

#include <QCloseEvent>

#include "Twips.h"

namespace trv::qt {
namespace {

// A twip is 1/1440 inch, so at 96 dots per inch this is 434 by 356 pixels.
constexpr int kClientWidth = 6510;
constexpr int kClientHeight = 5340;

// Messages carry CR LF line breaks; the text box shows a line break for each.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // The pairs go first: were lone CRs replaced before them, "a\r\nb" would show an empty line
    // between a and b.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

}  // namespace

DialogWindow::DialogWindow(const std::string& text, const std::string& title,
                           const QIcon& windowIcon, const QIcon& imageIcon,
                           std::function<void(DialogWindow*)> onClosed)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      txtMessage_(new QPlainTextEdit(this)),
      imgIcon_(new QLabel(this)),
      cmdOK_(new QPushButton("OK", this)),
      onClosed_(std::move(onClosed)) {
    setObjectName("frmDialog");
    txtMessage_->setObjectName("txtMessage");
    imgIcon_->setObjectName("imgIcon");
    cmdOK_->setObjectName("cmdOK");

    const Twips twips = Twips::ofPrimaryScreen();
    const QSize client = twips.size(kClientWidth, kClientHeight);
    setFixedSize(client);
    setWindowTitle(QString::fromStdString(title));
    setWindowIcon(windowIcon);

    txtMessage_->setGeometry(twips.rect(720, 240, 5700, 4440));
    txtMessage_->setReadOnly(true);
    txtMessage_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtMessage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMessage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMessage_->setPlainText(DisplayText(text));

    const QRect iconPlace = twips.rect(120, 240, 480, 480);
    imgIcon_->setGeometry(iconPlace);
    imgIcon_->setPixmap(imageIcon.pixmap(iconPlace.size()));

    cmdOK_->setGeometry(twips.rect(3000, 4920, 1095, 375));
    cmdOK_->setDefault(true);
    QObject::connect(cmdOK_, &QPushButton::clicked, this, [this] { close(); });
    cmdOK_->setFocus();

    move(CentredOnScreen(client));
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closed_) return;
    // Set before the callback runs, so that a further close, even one made from within it, does
    // not report the window twice.
    closed_ = true;
    if (onClosed_) onClosed_(this);
}

}  // namespace trv::qt
