#include "HeadlessWindows.h"

#include <iostream>
#include <thread>

#include "platform/Failure.h"

namespace trv::headless {
namespace {

// Sleeps until `deadline` has passed, in whole milliseconds rounded up. A system that sleeps
// in milliseconds (Windows) takes a shorter sleep for none at all, and sleep_until returns
// after one sleep of a steady clock: the waits of a pause would spin through its last
// millisecond.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
        std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
}

}  // namespace

void HeadlessWindows::showProgress(const ProgressView& view) {
    progressLoaded_ = true;
    // A step is a number or a text, and the transcript keeps that difference as a JSON number or
    // string.
    if (const int* number = std::get_if<int>(&view.step)) {
        transcript_.write({{"ui", "progress"},
                           {"step", static_cast<long long>(*number)},
                           {"value", static_cast<long long>(view.value)},
                           {"title", view.title}});
    } else {
        transcript_.write({{"ui", "progress"},
                           {"step", std::get<std::string>(view.step)},
                           {"value", static_cast<long long>(view.value)},
                           {"title", view.title}});
    }
}

void HeadlessWindows::closeProgress() {
    // Closing twice, or without a progress window, writes nothing.
    if (!progressLoaded_) return;
    progressLoaded_ = false;
    transcript_.write({{"ui", "progress-closed"}});
}

void HeadlessWindows::showTransfer(const TransferView& view) {
    if (!view.step) return;
    transferShown_ = true;
    transcript_.write({{"ui", "transfer"},
                       {"title", view.title},
                       {"file", static_cast<long long>(view.file)},
                       {"files", static_cast<long long>(view.files)},
                       {"name", view.name}});
}

void HeadlessWindows::closeTransfer() {
    if (!transferShown_) return;
    transferShown_ = false;
    transcript_.write({{"ui", "transfer-closed"}});
}

void HeadlessWindows::doMessageBox(const std::string& text, const std::string& title, int style) {
    transcript_.write({{"ui", "messagebox"},
                       {"style", static_cast<long long>(style)},
                       {"title", title},
                       {"text", text}});
}

bool HeadlessWindows::doAskYesNo(const std::string& text, const std::string& title) {
    transcript_.write({{"ui", "question"}, {"title", title}, {"text", text}, {"answer", "yes"}});
    return true;
}

void HeadlessWindows::showDialog(const DialogRequest& request) {
    // The icon is looked for as a windowed run looks for it, so a missing file fails alike.
    if (request.iconFile.empty() || !files_.exists(request.iconPath)) {
        throw Failure(error::kFileNotFound, source_, "File not found: " + request.iconPath);
    }
    transcript_.write({{"ui", "dialog"},
                       {"style", static_cast<long long>(request.style)},
                       {"title", request.title},
                       {"text", request.text},
                       {"icon", request.iconFile}});
}

void HeadlessWindows::setTimer(int intervalMilliseconds, std::function<void()> onTick) {
    interval_ = std::chrono::milliseconds(intervalMilliseconds);
    onTick_ = std::move(onTick);
    // An interval of zero or less turns the timer off. Otherwise the first tick comes one whole
    // interval from now.
    timerEnabled_ = intervalMilliseconds > 0;
    nextTick_ = std::chrono::steady_clock::now() + interval_;
}

void HeadlessWindows::unloadAllForms() {
    closeProgress();
    closeTransfer();
    mainWindowLoaded_ = false;
    timerEnabled_ = false;
    transcript_.write({{"ui", "unload-all"}});
}

void HeadlessWindows::doEndProgram() {
    progressLoaded_ = false;
    transferShown_ = false;
    mainWindowLoaded_ = false;
    timerEnabled_ = false;
}

void HeadlessWindows::fireTimerIfDue() {
    if (!timerEnabled_ || !mainWindowLoaded_ || endRequested()) return;
    auto now = std::chrono::steady_clock::now();
    if (now < nextTick_) return;
    // Counted from now, so missed ticks are not made up: with an interval of 1000 ms, a tick due
    // at 5000 but noticed at 7300 runs once and is next due at 8300. Set before the handler runs,
    // so that events processed inside it do not fire the same tick again.
    nextTick_ = now + interval_;
    // A copy: the handler may replace or stop the timer while it runs.
    auto handler = onTick_;
    if (handler) handler();
}

void HeadlessWindows::doProcessEvents() {
    fireTimerIfDue();
}

void HeadlessWindows::doWaitForEvents(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (timerEnabled_ && mainWindowLoaded_ && nextTick_ < deadline) deadline = nextTick_;
    {
        std::unique_lock lock(wakeMutex_);
        wake_.wait_until(lock, deadline, [this] { return woken_; });
        woken_ = false;
    }
    fireTimerIfDue();
}

void HeadlessWindows::wakeUp() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

void HeadlessWindows::writeToStandardError(const std::string& text) {
    std::cerr << text << std::flush;
}

int HeadlessWindows::runEventLoop() {
    while (anyWindowLoaded() && !endRequested()) {
        // Without a running timer nothing can ever happen again: no one clicks here.
        if (!timerEnabled_ || !mainWindowLoaded_) break;
        SleepUntil(nextTick_);
        fireTimerIfDue();
    }
    return endRequested().value_or(0);
}

}  // namespace trv::headless
