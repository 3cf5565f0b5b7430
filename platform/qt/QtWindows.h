#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowToolkit.h"

class QMessageBox;
class QTimer;
class QWidget;

namespace trv::qt {

class DialogWindow;
class ProgressWindow;
class TransferWindow;

// The window toolkit on Qt Widgets. Needs a QApplication for as long as it lives. Event
// handlers never let an exception into Qt's event loop: a timer handler that ends the
// program is turned into endProgram.
class QtWindows final : public WindowToolkit {
  public:
    // `failureSource` is the source of the failures the windows raise themselves.
    explicit QtWindows(std::string failureSource);
    ~QtWindows() override;
    QtWindows(const QtWindows&) = delete;
    QtWindows& operator=(const QtWindows&) = delete;

    void showProgress(const ProgressView& view) override;
    void closeProgress() override;
    void showTransfer(const TransferView& view) override;
    void closeTransfer() override;
    void showDialog(const DialogRequest& request) override;
    void openMainWindow() override;
    void setTimer(int intervalMilliseconds, std::function<void()> onTick) override;
    void stopTimer() override;
    void unloadAllForms() override;
    bool anyWindowLoaded() const override;
    void setMousePointer(MousePointer pointer) override;
    void writeToStandardError(const std::string& text) override;
    // Posts an event to the application, which any thread may do.
    void wakeUp() override;
    int runEventLoop() override;

    // For tests and screenshots: the windows as they are now.
    ProgressWindow* progressWindow() const;
    TransferWindow* transferWindow() const;
    std::vector<DialogWindow*> openDialogs() const;
    QWidget* mainWindow() const;

  protected:
    void doMessageBox(const std::string& text, const std::string& title, int style) override;
    bool doAskYesNo(const std::string& text, const std::string& title) override;
    void doProcessEvents() override;
    void doWaitForEvents(std::chrono::milliseconds limit) override;
    void doEndProgram() override;

  private:
    void onTimer();
    // A close of the progress or the transfer window by the user: false when the program's
    // handler takes it (it runs once the close event is over), true when the window closes.
    bool closeByUser(QWidget* window);
    void runCloseHandler();
    // Runs an event handler of the program's, turning what it lets through into the end.
    void runHandler(const std::function<void()>& handler);
    void dialogClosed(DialogWindow* dialog);
    void discardClosedWindows();
    void closeAllDialogs();
    void closeMainWindow();

    std::string source_;
    std::unique_ptr<ProgressWindow> progress_;
    bool progressLoaded_ = false;
    std::unique_ptr<TransferWindow> transfer_;
    bool transferLoaded_ = false;
    std::unique_ptr<TransferWindow> closedTransfer_;
    std::vector<std::unique_ptr<DialogWindow>> dialogs_;
    // Closed windows wait here until no handler of theirs can still be running.
    std::vector<std::unique_ptr<DialogWindow>> closedDialogs_;
    std::unique_ptr<ProgressWindow> closedProgress_;
    std::unique_ptr<QWidget> mainWindow_;  // frmMain, never shown
    // The timer's window cannot go while its own tick runs; it goes after the tick.
    std::unique_ptr<QWidget> closedMainWindow_;
    int ticksRunning_ = 0;
    bool closeHandlerRunning_ = false;
    QTimer* timer_ = nullptr;  // tmrAckLoop, a child of frmMain
    std::function<void()> onTick_;
    std::vector<QMessageBox*> openMessageBoxes_;
    bool hourglass_ = false;
};

}  // namespace trv::qt
