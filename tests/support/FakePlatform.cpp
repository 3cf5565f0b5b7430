#include "FakePlatform.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {

void ScriptedWindows::showProgress(const ProgressView& view) {
    progressLoaded = true;
    WindowEvent event{"progress"};
    // The step is a variant; when it holds something other than an int, the event keeps step 0.
    if (const int* number = std::get_if<int>(&view.step)) event.step = *number;
    event.value = view.value;
    event.title = view.title;
    events.push_back(event);
}

void ScriptedWindows::closeProgress() {
    // Closing a window that is not loaded records nothing, so "progress-closed" stands for a real
    // close.
    if (!progressLoaded) return;
    progressLoaded = false;
    events.push_back({"progress-closed"});
}

void ScriptedWindows::showTransfer(const TransferView& view) {
    transferOpen = true;
    transferViews.push_back(view);
    if (!view.step) return;
    WindowEvent event{"transfer"};
    event.title = view.title;
    event.text = view.name;
    event.step = view.file;
    event.value = view.files;
    events.push_back(event);
}

void ScriptedWindows::closeTransfer() {
    if (!transferOpen) return;
    transferOpen = false;
    events.push_back({"transfer-closed"});
}

void ScriptedWindows::closeByUser() {
    if (closeByUserHandler()) {
        closeByUserHandler()();
    } else {
        closeProgress();
    }
}

void ScriptedWindows::showDialog(const DialogRequest& request) {
    if (failDialogs) {
        throw Failure(error::kFileNotFound, "Parcelon", "File not found: " + request.iconPath);
    }
    events.push_back({"dialog", request.style, request.title, request.text});
}

void ScriptedWindows::setTimer(int intervalMilliseconds, std::function<void()> onTick) {
    timerInterval = intervalMilliseconds;
    onTick_ = std::move(onTick);
    // An interval of zero or less leaves the timer off. Setting it again restarts the wait from
    // the clock's present time.
    timerEnabled = intervalMilliseconds > 0;
    nextTick_ = clock_.now() + std::chrono::milliseconds(intervalMilliseconds);
}

void ScriptedWindows::unloadAllForms() {
    progressLoaded = false;
    transferOpen = false;
    mainWindowLoaded = false;
    timerEnabled = false;
    events.push_back({"unload-all"});
}

int ScriptedWindows::runEventLoop() {
    // With no timer or main window nothing could ever wake the loop, so it returns at once.
    // Otherwise it jumps from tick to tick until a handler stops the timer, unloads the main
    // window or ends the program.
    while (anyWindowLoaded() && !endRequested() && timerEnabled && mainWindowLoaded) {
        clock_.advance(nextTick_ - clock_.now());
        fireTimerIfDue();
    }
    return endRequested().value_or(0);
}

std::vector<std::string> ScriptedWindows::kinds() const {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.kind);
    return out;
}

std::vector<WindowEvent> ScriptedWindows::eventsOf(const std::string& kind) const {
    std::vector<WindowEvent> out;
    for (const auto& event : events) {
        if (event.kind == kind) out.push_back(event);
    }
    return out;
}

void ScriptedWindows::doMessageBox(const std::string& text, const std::string& title, int style) {
    events.push_back({"messagebox", style, title, text});
    // The event is recorded before the callback runs, so a test acting while the box is open
    // already finds it in `events`.
    if (onMessageBox) onMessageBox(events.back());
}

bool ScriptedWindows::doAskYesNo(const std::string& text, const std::string& title) {
    events.push_back({"question", 0, title, text});
    return answerYes;
}

void ScriptedWindows::doProcessEvents() {
    ++processEventsCalls;
    fireTimerIfDue();
}

void ScriptedWindows::doWaitForEvents(std::chrono::milliseconds limit) {
    if (onWait) onWait();
    auto deadline = clock_.now() + limit;
    if (timerEnabled && mainWindowLoaded && nextTick_ < deadline) deadline = nextTick_;
    clock_.advance(deadline - clock_.now());
    fireTimerIfDue();
}

void ScriptedWindows::doEndProgram() {
    progressLoaded = false;
    transferOpen = false;
    mainWindowLoaded = false;
    timerEnabled = false;
}

void ScriptedWindows::fireTimerIfDue() {
    if (!timerEnabled || !mainWindowLoaded || endRequested() || clock_.now() < nextTick_) return;
    // The next tick is set before the handler runs, so events processed inside the handler do not
    // fire it again at the same moment. It counts from now, so missed ticks are not made up.
    nextTick_ = clock_.now() + std::chrono::milliseconds(timerInterval);
    // The copy keeps the running function alive if the handler calls setTimer and replaces
    // onTick_.
    auto handler = onTick_;
    if (handler) handler();
}

std::int32_t RecordingProcesses::start(const std::vector<std::string>& command, WindowStyle style,
                                       bool willWait) {
    if (failStart) throw Failure(error::kFileNotFound, "Parcelon", "File not found");
    started.push_back({command, style, willWait});
    // The size is read after the push, so the first process gets 1001.
    return static_cast<std::int32_t>(1000 + started.size());
}

std::int32_t RecordingProcesses::exitCode(std::int32_t) {
    // The count is shared by all processes: with activePolls at 2, two calls report kStillActive
    // and later ones 0, whichever process is asked about.
    if (activePolls > 0) {
        --activePolls;
        return kStillActive;
    }
    return 0;
}

void RecordingShell::openWithBrowserAutomation(const std::string& url) {
    if (automationMissing) {
        throw Failure(error::kCannotCreateObject, "Parcelon",
                      "ActiveX component can't create object");
    }
    automated.push_back(url);
}

std::string FakeSecretProtection::protect(const std::string& secret) const {
    return kMarker + std::string(secret.rbegin(), secret.rend());
}

std::string FakeSecretProtection::unprotect(const std::string& protectedText) const {
    const std::string marker = kMarker;
    if (protectedText.rfind(marker, 0) != 0) {
        throw Failure(error::kApplicationDefined, "Parcelon", "The password cannot be unprotected");
    }
    // Reading backwards and stopping short of the marker restores the order: "sealed:cba" gives
    // "abc".
    return std::string(protectedText.rbegin(), protectedText.rend() - marker.size());
}

TempFolder::TempFolder() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path() /
                ("trv-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(base);
    path_ = base.string();
}

TempFolder::~TempFolder() {
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    // Files a test made read-only must not keep their folder alive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::file(const std::string& name) const {
    std::string path = path_ + kPathSeparator + name;
    // The replacement starts behind path_, so the folder's own path stays as the system gave it.
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(path_.size()), path.end(), '/',
                 kPathSeparator);
    return path;
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    // Opening a stream creates no folders, so a subfolder in `name` must already exist.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempFolder::read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string; exists() tells the two apart.
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempFolder::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

FakePlatform::FakePlatform() = default;

}  // namespace trv::test
