#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "Transcript.h"
#include "platform/FileSystem.h"
#include "platform/WindowToolkit.h"

namespace trv::headless {

// The window toolkit without windows: each window action becomes a transcript line, modal
// boxes are answered OK at once, and a message dialog counts as closed by its OK button as
// soon as it is shown. The main window's timer runs on the real clock. The transfer window
// is written at its steps only (never for bytes that moved), and a question is answered Yes.
class HeadlessWindows final : public WindowToolkit {
  public:
    // A dialog's icon is looked for through `files`, the program's own file system: its
    // paths are UTF-8, which only the system's wide calls take as they are on Windows.
    HeadlessWindows(Transcript& transcript, FileSystem& files, std::string failureSource)
        : transcript_(transcript), files_(files), source_(std::move(failureSource)) {}

    void showProgress(const ProgressView& view) override;
    void closeProgress() override;
    void showTransfer(const TransferView& view) override;
    void closeTransfer() override;
    void showDialog(const DialogRequest& request) override;
    void openMainWindow() override { mainWindowLoaded_ = true; }
    void setTimer(int intervalMilliseconds, std::function<void()> onTick) override;
    void stopTimer() override { timerEnabled_ = false; }
    void unloadAllForms() override;
    bool anyWindowLoaded() const override { return mainWindowLoaded_ || progressLoaded_; }
    // Nobody sees a pointer here, and the transcript records only what a person would read.
    void setMousePointer(MousePointer) override {}
    // The transcript on standard output is for window actions only; this goes beside it.
    void writeToStandardError(const std::string& text) override;
    void wakeUp() override;
    int runEventLoop() override;

  protected:
    void doMessageBox(const std::string& text, const std::string& title, int style) override;
    bool doAskYesNo(const std::string& text, const std::string& title) override;
    void doProcessEvents() override;
    void doWaitForEvents(std::chrono::milliseconds limit) override;
    void doEndProgram() override;

  private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void fireTimerIfDue();

    Transcript& transcript_;
    FileSystem& files_;
    std::string source_;
    bool progressLoaded_ = false;
    bool transferShown_ = false;  // a transfer line was written and not yet closed
    bool mainWindowLoaded_ = false;
    bool timerEnabled_ = false;
    std::chrono::milliseconds interval_{0};
    TimePoint nextTick_{};
    std::function<void()> onTick_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

}  // namespace trv::headless
