#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/Failure.h"

namespace trv {

// Message-box icon styles, as the platform's message-box flags number them.
namespace style {
inline constexpr int kCritical = 16;
inline constexpr int kQuestion = 32;
inline constexpr int kExclamation = 48;
inline constexpr int kInformation = 64;
}  // namespace style

enum class ProgressLayout {
    Agent,      // the agent's connection progress
    Installer,  // the installer's window: its own bar place, refuses a close by the user
};

// The mouse pointer over the program's windows.
enum class MousePointer {
    Default,
    Hourglass,  // the program is busy and takes no input
};

struct ProgressView {
    ProgressLayout layout = ProgressLayout::Agent;
    // The step number (agent) or "first"/"last" (installer); shown in the transcript only.
    std::variant<int, std::string> step;
    std::int16_t value = 0;  // the bar's value, a percentage
    std::string title;
};

// What the transfer window shows of a transfer after the login (an order upload, a list of
// downloads): what it is, the file at hand of how many, and the bytes moved of their total.
struct TransferView {
    std::string title;             // what the transfer is, the window's title
    std::string name;              // the file being sent or stored; "" before the first
    int file = 0;                  // its number, from 1; 0 before the first
    int files = 0;                 // how many files there are; 0 while that is not known
    std::uint64_t bytes = 0;       // moved so far
    std::uint64_t bytesTotal = 0;  // 0 while that is not known
    // A step of the transfer itself (it began, a file began), not bytes that moved: only
    // steps reach the headless transcript, which stays the same from run to run however
    // the line delivers the bytes.
    bool step = false;
};

struct DialogRequest {
    std::string text;
    std::string title;
    int style = style::kInformation;
    std::string iconFile;  // file name, for the transcript
    std::string iconPath;  // full path the icon is loaded from
};

// The windows of a program. One thread; events are processed only inside the calls that
// say so. When an event handler ends the program (see endProgram), every call that
// processes events throws ProgramEnd once it returns, so no caller goes on after the end.
class WindowToolkit {
  public:
    virtual ~WindowToolkit() = default;

    // Opens the progress window if needed, sets bar and title, shows it without blocking.
    virtual void showProgress(const ProgressView& view) = 0;
    virtual void closeProgress() = 0;

    // The transfer window, a small window of its own: opened by the first call, changed by
    // the next ones, closed by closeTransfer (and with all windows).
    virtual void showTransfer(const TransferView& view) = 0;
    virtual void closeTransfer() = 0;

    // What closing the agent's progress window or the transfer window from its title bar
    // does: `handler` runs, on the one thread between other events, and the window stays
    // until the program closes it. Without a handler the agent's progress window closes (the
    // next step opens it again). The installer's progress window refuses every close by the
    // user.
    void onCloseByUser(std::function<void()> handler) { closeByUser_ = std::move(handler); }

    // The standard modal message box with one OK button; returns when it is dismissed.
    void messageBox(const std::string& text, const std::string& title, int style) {
        doMessageBox(text, title, style);
        throwIfEnded();
    }

    // The standard modal message box with a Yes and a No button; true for Yes.
    bool askYesNo(const std::string& text, const std::string& title) {
        const bool yes = doAskYesNo(text, title);
        throwIfEnded();
        return yes;
    }

    // A modeless, topmost message dialog of its own; returns once it is on the screen.
    // Throws a Failure when the icon cannot be loaded (and then shows nothing).
    virtual void showDialog(const DialogRequest& request) = 0;

    // The hidden main window and its millisecond timer. The handler runs on the one thread,
    // between other events.
    virtual void openMainWindow() = 0;
    virtual void setTimer(int intervalMilliseconds, std::function<void()> onTick) = 0;
    virtual void stopTimer() = 0;

    // Processes every pending event once.
    void processEvents() {
        doProcessEvents();
        throwIfEnded();
    }
    // Processes events as they come, for at most `limit`; returns earlier once an event
    // was handled. Lets waiting loops sleep instead of spinning.
    void waitForEvents(std::chrono::milliseconds limit) {
        doWaitForEvents(limit);
        throwIfEnded();
    }

    // Makes a waitForEvents under way return soon, as an event would. The one call that may
    // come from any thread: work done off the program's thread says so when it has finished.
    virtual void wakeUp() = 0;

    // Closes every window of the program, each with the ordinary close-by-program request.
    virtual void unloadAllForms() = 0;
    virtual bool anyWindowLoaded() const = 0;

    // Sets the pointer for every window of the program until it is set again.
    virtual void setMousePointer(MousePointer pointer) = 0;

    // Text for whoever reads the program's standard error stream (the console it was
    // started from, or what the starting program captures), for what the program must say
    // where no window and no log can carry it. Shows nothing on the screen.
    virtual void writeToStandardError(const std::string& text) = 0;

    // Runs events until no window is loaded or the program is ended; returns the exit code
    // given to endProgram, or 0.
    virtual int runEventLoop() = 0;

    // Called by an event handler that must end the program at once: every window goes,
    // without closing handlers, and the innermost waiting call (and the event loop) stops.
    void endProgram(int exitCode) {
        if (!endCode_) endCode_ = exitCode;
        doEndProgram();
    }
    std::optional<int> endRequested() const { return endCode_; }

  protected:
    virtual void doMessageBox(const std::string& text, const std::string& title, int style) = 0;
    virtual bool doAskYesNo(const std::string& text, const std::string& title) = 0;
    virtual void doProcessEvents() = 0;
    virtual void doWaitForEvents(std::chrono::milliseconds limit) = 0;
    virtual void doEndProgram() = 0;

    void throwIfEnded() const {
        if (endCode_) throw ProgramEnd{*endCode_};
    }

    // The handler of a close by the user; empty when there is none.
    const std::function<void()>& closeByUserHandler() const { return closeByUser_; }

  private:
    std::optional<int> endCode_;
    std::function<void()> closeByUser_;
};

}  // namespace trv
