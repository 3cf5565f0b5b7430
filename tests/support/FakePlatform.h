#pragma once

// Fakes of the platform services for unit tests: windows that record what they were asked
// to show, a clock that only moves when the windows wait, processes and a shell that
// record their calls. Files are real, in a temporary folder of the test's own.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NativeBackends.h"
#include "platform/Platform.h"

namespace trv::test {

// A steady clock that stands still until someone advances it.
class FakeClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::string localDateTimeText() const override { return dateTime; }
    void advance(std::chrono::steady_clock::duration by) { now_ += by; }
    // Sleeping only moves the fake time on.
    void sleepFor(std::chrono::milliseconds duration) override {
        now_ += duration;
        sleptFor += duration;
    }

    std::chrono::milliseconds sleptFor{0};

    std::string dateTime = "12/14/2026 10:58:03 AM";

  private:
    std::chrono::steady_clock::time_point now_{};
};

// One thing the windows were asked to do, as text ("messagebox 16 TRV: ...").
struct WindowEvent {
    std::string kind;  // progress, progress-closed, messagebox, dialog, unload-all, ...
    int style = 0;
    std::string title;
    std::string text;
    int step = 0;
    int value = 0;
};

// Windows that record every request. Waiting advances the fake clock, and the main
// window's timer fires when the fake clock reaches it.
class ScriptedWindows final : public WindowToolkit {
  public:
    explicit ScriptedWindows(FakeClock& clock) : clock_(clock) {}

    void showProgress(const ProgressView& view) override;
    void closeProgress() override;
    void showTransfer(const TransferView& view) override;
    void closeTransfer() override;
    void showDialog(const DialogRequest& request) override;
    void openMainWindow() override { mainWindowLoaded = true; }
    void setTimer(int intervalMilliseconds, std::function<void()> onTick) override;
    void stopTimer() override { timerEnabled = false; }
    void unloadAllForms() override;
    bool anyWindowLoaded() const override {
        return mainWindowLoaded || progressLoaded || transferOpen;
    }
    int runEventLoop() override;
    void wakeUp() override {
        ++wakeUps;
        wakeUps.notify_all();
    }

    // The dealer closes the progress or the transfer window from its title bar.
    void closeByUser();
    void setMousePointer(MousePointer pointer) override { mousePointers.push_back(pointer); }
    void writeToStandardError(const std::string& text) override { standardError += text; }

    // The kinds of the recorded events, in order.
    std::vector<std::string> kinds() const;
    // The recorded events of one kind.
    std::vector<WindowEvent> eventsOf(const std::string& kind) const;

    std::vector<WindowEvent> events;
    // Every view the transfer window was given, steps and bytes alike; only the steps are
    // also events ("transfer": title, the name as text, the file as step, the files as value).
    std::vector<TransferView> transferViews;
    bool transferOpen = false;
    bool progressLoaded = false;
    bool mainWindowLoaded = false;
    bool timerEnabled = false;
    int timerInterval = 0;
    int processEventsCalls = 0;
    // Every pointer set, in order; the last one is the pointer now.
    std::vector<MousePointer> mousePointers;
    // Everything written to the standard error stream, joined.
    std::string standardError;
    // When set, showDialog fails as a missing icon file would.
    bool failDialogs = false;
    // Called on every message box, e.g. to let a test act while a box is open.
    std::function<void(const WindowEvent&)> onMessageBox;
    // The dealer's answer to a question ("question" events: title and text).
    bool answerYes = true;
    // Called on every wait for events, before the fake time moves on.
    std::function<void()> onWait;
    std::atomic<int> wakeUps{0};

  protected:
    void doMessageBox(const std::string& text, const std::string& title, int style) override;
    bool doAskYesNo(const std::string& text, const std::string& title) override;
    void doProcessEvents() override;
    void doWaitForEvents(std::chrono::milliseconds limit) override;
    void doEndProgram() override;

  private:
    void fireTimerIfDue();

    FakeClock& clock_;
    std::chrono::steady_clock::time_point nextTick_{};
    std::function<void()> onTick_;
};

class RecordingProcesses final : public Processes {
  public:
    std::int32_t start(const std::vector<std::string>& command, WindowStyle style,
                       bool willWait) override;
    std::int32_t exitCode(std::int32_t processId) override;

    struct Started {
        std::vector<std::string> command;
        WindowStyle style;
        bool willWait;
    };
    std::vector<Started> started;
    // How many times a process reports "still active" before it ends with exit code 0.
    int activePolls = 0;
    bool failStart = false;
};

class FakeSystemInfo final : public SystemInfo {
  public:
    std::optional<OsVersion> osVersion() const override { return version; }
    std::string tempFolder() const override { return temp; }
    std::string environment(const std::string& name) const override {
        auto it = variables.find(name);
        return it == variables.end() ? "" : it->second;
    }

    std::optional<OsVersion> version = OsVersion{};
    std::string temp = "/tmp/";
    std::map<std::string, std::string> variables;
};

class RecordingShell final : public Shell {
  public:
    ExecutableLookup findExecutable(const std::string& documentPath) override {
        lookups.push_back(documentPath);
        if (duringLookup) duringLookup(documentPath);
        return lookup;
    }
    void open(const std::string& program, const std::string& argument) override {
        opened.push_back({program, argument});
    }
    void openWithBrowserAutomation(const std::string& url) override;

    ExecutableLookup lookup{31, ""};
    // Runs inside findExecutable with the document's path (to throw, or to touch the file).
    std::function<void(const std::string&)> duringLookup;
    bool automationMissing = false;
    std::vector<std::string> lookups;
    std::vector<std::pair<std::string, std::string>> opened;
    std::vector<std::string> automated;
};

// Protection a test can see through: the protected form is the secret reversed behind a
// marker. Unprotecting anything else fails as a damaged or foreign text does.
class FakeSecretProtection final : public SecretProtection {
  public:
    static constexpr const char* kMarker = "sealed:";

    std::string protect(const std::string& secret) const override;
    std::string unprotect(const std::string& protectedText) const override;
};

// A temporary folder that is removed with everything in it when the test ends.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path(), the path separator and `name`, every "/" in it the system's separator.
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    std::string path_;
};

// Every platform service, fakes where the test must steer or watch; the system's own file
// system, text conversion and INI service beneath.
struct FakePlatform {
    FakePlatform();

  private:
    std::unique_ptr<TextCodec> nativeCodec_ = MakeTextCodec("windows-1252");
    std::unique_ptr<FileSystem> nativeFiles_ = MakeFileSystem("Parcelon");
    std::unique_ptr<ProfileService> nativeProfile_ =
        MakeProfileService(*nativeFiles_, *nativeCodec_);

  public:
    FakeClock clock;
    ScriptedWindows windows{clock};
    RecordingProcesses processes;
    FakeSystemInfo system;
    RecordingShell shell;
    TextCodec& codec = *nativeCodec_;
    FileSystem& files = *nativeFiles_;
    ProfileService& profile = *nativeProfile_;
    FakeSecretProtection secrets;
    Platform platform{files, profile, processes, clock, system, shell, windows, codec, secrets};
};

}  // namespace trv::test
