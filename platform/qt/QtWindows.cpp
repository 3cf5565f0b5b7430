#include "QtWindows.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <iostream>

#include "DialogWindow.h"
#include "ProgressWindow.h"
#include "TransferWindow.h"

namespace trv::qt {
namespace {

// The exit code when a handler let through what it should have turned into a report.
constexpr int kUnhandledInHandler = 1;

QMessageBox::Icon MessageBoxIcon(int style) {
    switch (style) {
        case style::kCritical:
            return QMessageBox::Critical;
        case style::kQuestion:
            return QMessageBox::Question;
        case style::kExclamation:
            return QMessageBox::Warning;
        case style::kInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Loads an icon file the way the dialog needs it: a failure when the file is not there
// or holds no picture.
QIcon LoadIcon(const DialogRequest& request, const std::string& source) {
    const QString path = QString::fromStdString(request.iconPath);
    if (request.iconFile.empty() || !QFileInfo(path).isFile()) {
        throw Failure(error::kFileNotFound, source, "File not found: " + request.iconPath);
    }
    QImageReader probe(path);
    if (!probe.canRead()) {
        throw Failure(error::kInvalidPicture, source, "Invalid picture: " + request.iconPath);
    }
    return QIcon(path);
}

}  // namespace

QtWindows::QtWindows(std::string failureSource) : source_(std::move(failureSource)) {}

QtWindows::~QtWindows() {
    setMousePointer(MousePointer::Default);
}

void QtWindows::showProgress(const ProgressView& view) {
    if (!progress_ || progress_->layout() != view.layout) {
        if (progress_) progress_->closeByProgram();
        closedProgress_ = std::move(progress_);
        progress_ = std::make_unique<ProgressWindow>(view.layout, [this] {
            if (!closeByUser(progress_.get())) return false;
            // Closed from its title bar: unloaded; the next step loads it again.
            progressLoaded_ = false;
            return true;
        });
    }
    progress_->setPBValue(view.value);
    progress_->setWindowTitle(QString::fromStdString(view.title));
    progress_->show();
    progressLoaded_ = true;
}

void QtWindows::closeProgress() {
    if (!progress_) return;
    progress_->closeByProgram();
    progressLoaded_ = false;
    closedProgress_ = std::move(progress_);
}

void QtWindows::showTransfer(const TransferView& view) {
    if (!transfer_) {
        transfer_ = std::make_unique<TransferWindow>([this] {
            if (!closeByUser(transfer_.get())) return false;
            transferLoaded_ = false;
            return true;
        });
    }
    transfer_->show(view);
    transferLoaded_ = true;
}

void QtWindows::closeTransfer() {
    if (!transfer_) return;
    transfer_->closeByProgram();
    transferLoaded_ = false;
    closedTransfer_ = std::move(transfer_);
}

bool QtWindows::closeByUser(QWidget* window) {
    if (!closeByUserHandler()) return true;
    // The handler may ask a question and end the program, which closes this very window:
    // neither can happen inside its close event. Queued on the window, the call is dropped
    // should the window go first.
    QMetaObject::invokeMethod(
        window, [this] { runCloseHandler(); }, Qt::QueuedConnection);
    return false;
}

void QtWindows::runCloseHandler() {
    // A second close while the handler still runs (its question open) asks nothing more.
    if (endRequested() || closeHandlerRunning_) return;
    closeHandlerRunning_ = true;
    runHandler(closeByUserHandler());
    closeHandlerRunning_ = false;
}

void QtWindows::showDialog(const DialogRequest& request) {
    // The icon is loaded twice, for the title bar and for the picture beside the text.
    const QIcon windowIcon = LoadIcon(request, source_);
    const QIcon imageIcon = LoadIcon(request, source_);
    auto dialog =
        std::make_unique<DialogWindow>(request.text, request.title, windowIcon, imageIcon,
                                       [this](DialogWindow* closed) { dialogClosed(closed); });
    dialogs_.push_back(std::move(dialog));
    DialogWindow* shown = dialogs_.back().get();
    shown->show();
    shown->raise();
}

void QtWindows::openMainWindow() {
    if (mainWindow_) return;
    mainWindow_ = std::make_unique<QWidget>();
    mainWindow_->setObjectName("frmMain");
    timer_ = new QTimer(mainWindow_.get());
    timer_->setObjectName("tmrAckLoop");
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { onTimer(); });
}

void QtWindows::setTimer(int intervalMilliseconds, std::function<void()> onTick) {
    openMainWindow();
    onTick_ = std::move(onTick);
    // An interval of 0 is a timer that never ticks.
    if (intervalMilliseconds <= 0) {
        timer_->stop();
        return;
    }
    timer_->start(intervalMilliseconds);
}

void QtWindows::stopTimer() {
    if (timer_) timer_->stop();
}

void QtWindows::onTimer() {
    if (endRequested()) return;
    // A copy: the handler may replace or stop the timer while it runs.
    auto handler = onTick_;
    if (!handler) return;
    ++ticksRunning_;
    runHandler(handler);
    --ticksRunning_;
}

void QtWindows::runHandler(const std::function<void()>& handler) {
    // A copy: the handler may replace itself while it runs.
    const std::function<void()> running = handler;
    if (!running) return;
    try {
        running();
    } catch (const ProgramEnd& end) {
        endProgram(end.exitCode);
    } catch (const std::exception& unexpected) {
        std::cerr << source_ << ": " << unexpected.what() << '\n';
        endProgram(kUnhandledInHandler);
    } catch (...) {
        endProgram(kUnhandledInHandler);
    }
}

void QtWindows::dialogClosed(DialogWindow* dialog) {
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                           [dialog](const auto& open) { return open.get() == dialog; });
    if (it == dialogs_.end()) return;
    closedDialogs_.push_back(std::move(*it));
    dialogs_.erase(it);
}

void QtWindows::closeAllDialogs() {
    // Each close moves the window out of the list.
    while (!dialogs_.empty()) dialogs_.back()->close();
}

void QtWindows::unloadAllForms() {
    closeProgress();
    closeTransfer();
    closeAllDialogs();
    stopTimer();
    closeMainWindow();
}

void QtWindows::closeMainWindow() {
    if (!mainWindow_) return;
    timer_ = nullptr;
    closedMainWindow_ = std::move(mainWindow_);
}

bool QtWindows::anyWindowLoaded() const {
    return mainWindow_ != nullptr || progressLoaded_ || transferLoaded_ || !dialogs_.empty();
}

void QtWindows::setMousePointer(MousePointer pointer) {
    // Qt stacks override cursors; the program's pointer is one setting, so at most one
    // override is in place.
    const bool hourglass = pointer == MousePointer::Hourglass;
    if (hourglass == hourglass_) return;
    if (hourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
    hourglass_ = hourglass;
}

void QtWindows::wakeUp() {
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

void QtWindows::writeToStandardError(const std::string& text) {
    std::cerr << text << std::flush;
}

int QtWindows::runEventLoop() {
    while (anyWindowLoaded() && !endRequested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        discardClosedWindows();
    }
    discardClosedWindows();
    return endRequested().value_or(0);
}

void QtWindows::doMessageBox(const std::string& text, const std::string& title, int style) {
    if (endRequested()) return;
    QMessageBox box(MessageBoxIcon(style), QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok);
    openMessageBoxes_.push_back(&box);
    box.exec();
    openMessageBoxes_.pop_back();
}

bool QtWindows::doAskYesNo(const std::string& text, const std::string& title) {
    if (endRequested()) return false;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    openMessageBoxes_.push_back(&box);
    const int answer = box.exec();
    openMessageBoxes_.pop_back();
    return answer == QMessageBox::Yes;
}

void QtWindows::doProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    discardClosedWindows();
}

void QtWindows::doWaitForEvents(std::chrono::milliseconds limit) {
    if (limit.count() > 0) {
        // The limit's own timer event wakes the wait if nothing else does first.
        QTimer limitTimer;
        limitTimer.setSingleShot(true);
        limitTimer.start(static_cast<int>(limit.count()));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    discardClosedWindows();
}

void QtWindows::doEndProgram() {
    // Every window goes at once, without asking; an open message box is dismissed so that
    // the call waiting on it returns (and then throws ProgramEnd).
    stopTimer();
    if (progress_) progress_->closeByProgram();
    progressLoaded_ = false;
    if (transfer_) transfer_->closeByProgram();
    transferLoaded_ = false;
    closeAllDialogs();
    closeMainWindow();
    // A question goes as its No would answer it.
    for (QMessageBox* box : openMessageBoxes_) {
        box->done(box->standardButtons().testFlag(QMessageBox::No) ? QMessageBox::No
                                                                   : QMessageBox::Ok);
    }
    if (auto* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
}

void QtWindows::discardClosedWindows() {
    closedDialogs_.clear();
    closedProgress_.reset();
    closedTransfer_.reset();
    if (ticksRunning_ == 0) closedMainWindow_.reset();
}

ProgressWindow* QtWindows::progressWindow() const {
    return progressLoaded_ ? progress_.get() : nullptr;
}

TransferWindow* QtWindows::transferWindow() const {
    return transferLoaded_ ? transfer_.get() : nullptr;
}

std::vector<DialogWindow*> QtWindows::openDialogs() const {
    std::vector<DialogWindow*> open;
    for (const auto& dialog : dialogs_) open.push_back(dialog.get());
    return open;
}

QWidget* QtWindows::mainWindow() const {
    return mainWindow_.get();
}

}  // namespace trv::qt
