#pragma once

#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

namespace trv::qt {

// frmDialog: one message in a read-only scrolling text (txtMessage), the style's icon in
// the title bar and beside the text (imgIcon), and an OK button (cmdOK) that closes this
// window only. Modeless and above other windows.
class DialogWindow final : public QWidget {
  public:
    // `onClosed` runs once the window was closed by OK, by its title bar or by the program.
    DialogWindow(const std::string& text, const std::string& title, const QIcon& windowIcon,
                 const QIcon& imageIcon, std::function<void(DialogWindow*)> onClosed);

    QPlainTextEdit* txtMessage() const { return txtMessage_; }
    QLabel* imgIcon() const { return imgIcon_; }
    QPushButton* cmdOK() const { return cmdOK_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPlainTextEdit* txtMessage_;
    QLabel* imgIcon_;
    QPushButton* cmdOK_;
    std::function<void(DialogWindow*)> onClosed_;
    bool closed_ = false;
};

}  // namespace trv::qt
