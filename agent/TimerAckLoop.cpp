#include "TimerAckLoop.h"

#include <exception>
#include <limits>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr float kSecondsToReadWhatWasShown = 1.0f;

// Sets a flag for as long as it lives.
class RunningFlag {
  public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace

void TimerAckLoop::StartAckLoop() {
    WindowToolkit& windows = run_.platform.windows;
    windows.openMainWindow();
    // The period in milliseconds is a 16-bit value: 32 seconds is the longest.
    const int milliseconds = run_.settings.AckPollPeriodSeconds * 1000;
    if (milliseconds < std::numeric_limits<std::int16_t>::min() ||
        milliseconds > std::numeric_limits<std::int16_t>::max()) {
        throw Failure(error::kOverflow, run_.location.programTitle, "Overflow");
    }
    windows.setTimer(milliseconds, [this] { tmrAckLoop_Timer(); });
}

bool TimerAckLoop::DealerOffline() {
    return !exchange_.GetOnlineStatus();
}

void TimerAckLoop::tmrAckLoop_Timer() {
    if (tickRunning_) return;
    RunningFlag running(tickRunning_);
    WindowToolkit& windows = run_.platform.windows;
    try {
        try {
            tick();
        } catch (const Failure& failure) {
            // What the tick's own steps do not trap (a dialog whose icon is missing, a
            // probe file that cannot be written) is reported like any other failure.
            run_.errors.ReportError(failure.number(), "tmrAckLoop_Timer-" + failure.source(),
                                    failure.description(), kShow, kEnd);
        } catch (const std::exception& unexpected) {
            run_.errors.ReportError(error::kInternalError,
                                    "tmrAckLoop_Timer-" + run_.location.programTitle,
                                    unexpected.what(), kShow, kEnd);
        }
    } catch (const ProgramEnd& end) {
        windows.endProgram(end.exitCode);
    }
}

void TimerAckLoop::tick() {
    WindowToolkit& windows = run_.platform.windows;
    const RunRequest& request = run_.request;
    const bool singleTick = EqualsIgnoringCase(request.OpenWebApp, "N");
    windows.processEvents();

    // The files of either list that could not be stored, told in one message after both.
    std::string refused;
    if (!EqualsIgnoringCase(request.FunctionKey, "F5")) {
        const ListDownload acks = exchange_.DownloadAcks();
        if (acks.outcome == ListDownload::Outcome::Failed) {
            run_.errors.ReportError(error::kApplicationDefined, "DownloadAcks", acks.text, kShow,
                                    kEnd);
        }
        refused += acks.refused;
        if (acks.outcome == ListDownload::Outcome::Stored) {
            run_.dialog.ShowMessage(acks.text, "TRV", style::kInformation);
            if (singleTick) run_.windowEvents.Pause(kSecondsToReadWhatWasShown);
        }
    }

    // Told by what happened, never by the length: a summary of many descriptions is long.
    const ListDownload files = exchange_.DownloadFiles();
    if (files.outcome == ListDownload::Outcome::Failed) {
        run_.errors.ReportError(error::kApplicationDefined, "DownloadFiles", files.text, kShow,
                                kEnd);
    }
    refused += files.refused;
    if (files.outcome == ListDownload::Outcome::Stored) {
        std::int32_t ignoredCode = 0;
        const std::string browser = webApp_.GetDefaultBrowser(ignoredCode);
        run_.platform.shell.open(browser, run_.settings.DownloadCompleteURL);
        if (singleTick) run_.windowEvents.Pause(kSecondsToReadWhatWasShown);
    }
    if (!refused.empty()) {
        run_.dialog.ShowMessage(refused, "TRV", style::kExclamation);
        if (singleTick) run_.windowEvents.Pause(kSecondsToReadWhatWasShown);
    }

    const bool stop = DealerOffline() || singleTick;
    if (stop) {
        windows.stopTimer();
        dialUp_.HangupDUN();
        run_.windowEvents.UnloadAllForms();
    }
    windows.processEvents();
}

}  // namespace trv::agent
