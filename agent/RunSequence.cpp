#include "RunSequence.h"

#include <exception>

#include "CommandLine.h"
#include "Configuration.h"
#include "base/Text.h"
#include "common/OSVersionCode.h"
#include "dialup/ConnectionSelection.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

constexpr std::size_t kLongestConfirmation = 200;

}  // namespace

void RunSequence::ParseCommandLine() {
    try {
        const AgentLocation& location = run_.location;
        std::vector<CommandTextSpot> passwordSpots;
        run_.request =
            location.argumentWords
                ? ParseArgumentWords(*location.argumentWords, location.programTitle, &passwordSpots)
                : ParseArguments(location.arguments, location.programTitle, &passwordSpots);
        // The dealer's password is readable by every user of the machine for as long as the
        // system shows it with the process; from here on the run needs only its own copy.
        if (location.hideCommandText) {
            for (const CommandTextSpot& spot : passwordSpots) location.hideCommandText(spot);
        }
    } catch (const Failure& failure) {
        run_.errors.ReportError(failure.number(), "ParseCommandLine-" + failure.source(),
                                failure.description(), kShow, kEnd);
    }
}

void RunSequence::ReadINI() {
    // A missing settings file is reported as the missing values it leads to (the report the
    // calling program and support know); the log says first which file was looked for and
    // why it could not be read. A file that is there but cannot be read fails its first read
    // with a report of its own.
    // The long form of a missing file's name is empty: the name looked for is logged.
    const std::string lookedFor = run_.programFile(".ini");
    bool fileRead = true;
    try {
        run_.platform.files.readFile(lookedFor);
    } catch (const Failure& unreadable) {
        fileRead = false;
        run_.errors.WriteLogEntry("The settings file " + lookedFor + " could not be read (" +
                                  unreadable.description() + ")\r\n");
    }
    try {
        // The service section first: its code page decodes every value that follows.
        run_.serviceAccount = ReadServiceAccount(run_.ini, run_.platform, run_.iniPath);
        run_.settings =
            ReadAgentSettings(run_.ini, run_.iniPath, run_.request, run_.serviceAccount.Scheme);
    } catch (const Failure& failure) {
        // What a file that is there holds, named; a missing file is named above.
        const auto* setting = dynamic_cast<const SettingFailure*>(&failure);
        if (setting && fileRead) run_.errors.WriteLogEntry(setting->logLine() + "\r\n");
        run_.errors.ReportError(failure.number(), "ReadINI-" + failure.source(),
                                failure.description(), kShow, kEnd);
    }
}

void RunSequence::Main() {
    // A failure that no step traps itself (a marker file that cannot be deleted, a window
    // that cannot be shown) is reported like any other instead of ending the program
    // without a word.
    try {
        run();
    } catch (const Failure& failure) {
        run_.errors.ReportError(failure.number(), "Main-" + failure.source(), failure.description(),
                                kShow, kEnd);
    } catch (const std::exception& unexpected) {
        run_.errors.ReportError(error::kInternalError, "Main-" + run_.location.programTitle,
                                unexpected.what(), kShow, kEnd);
    }
}

void RunSequence::run() {
    Progress& progress = run_.progress;
    progress.setActive(true);
    progress.ShowProgressStep(0);

    ParseCommandLine();
    run_.iniPath = run_.files.GetLongPath(run_.programFile(".ini"));
    ReadINI();

    if (GetOSVersionCode(run_.platform.system) >= 4) stopRemoteAccessService();

    ConnectionSelection(run_, services_.dialUp).LaunchConnection();

    progress.ShowProgressStep(5);
    const std::string answer = services_.exchange.AuthenticateTRVLogin();
    if (!loginAccepted(answer)) {
        run_.windowEvents.UnloadAllForms();
        return;
    }

    progress.ShowProgressStep(6);
    run_.windowEvents.Pause(0.1f);
    run_.platform.windows.closeProgress();
    progress.setActive(false);

    const std::string& key = run_.request.FunctionKey;
    const bool openWebApp = EqualsIgnoringCase(run_.request.OpenWebApp, "Y");
    if (EqualsIgnoringCase(key, "F5") || EqualsIgnoringCase(key, "F8")) {
        if (openWebApp) services_.webApp.LaunchTRV();
        services_.ackLoop.StartAckLoop();
    } else if (EqualsIgnoringCase(key, "F10")) {
        transmitOrders();
    }
}

// On NT-family systems the remote access connection manager can hold the modem; stopping
// it (and the services that depend on it) leaves the line free for this run's dial.
void RunSequence::stopRemoteAccessService() {
    const std::int32_t process = run_.platform.processes.start(
        {"net", "stop", "remote access connection manager", "/y"}, WindowStyle::Minimized, true);
    run_.windowEvents.WaitForProcess(process);
    run_.windowEvents.Pause(0.5f);
}

bool RunSequence::loginAccepted(const std::string& answer) {
    const char* refusal = nullptr;
    if (ContainsIgnoringCase(answer, "object not found")) {
        refusal =
            "Error - Unable to connect to the TRV using your Internet connection - Please try "
            "again (If you continue getting this message, try using the TRV 800 modem dialup "
            "method).";
    } else if (EqualsIgnoringCase(answer, "Success")) {
        return true;
    } else if (EqualsIgnoringCase(answer, "INACTIVE")) {
        refusal = "Your account is currently inactive.";
    } else if (EqualsIgnoringCase(answer, "TERMINATED")) {
        refusal = "Your account has been terminated.";
    } else {
        refusal = "TRV Login failed.  Make sure your username/password are correct and try again.";
    }
    run_.platform.windows.messageBox(refusal, "TRV", style::kInformation);
    return false;
}

void RunSequence::transmitOrders() {
    const std::string status = services_.exchange.GetDealerStatus();
    if (EqualsIgnoringCase(status, "Hold")) {
        run_.dialog.ShowMessage(
            "We are unable to accept your order.  Please call our credit department.", "TRV",
            style::kCritical);
        return;
    }

    const std::vector<std::string> orderFiles = services_.exchange.GetArrayOfFiles();
    const UploadAnswer answer = services_.exchange.UploadOrders(orderFiles);
    std::string result = answer.text;
    int dialogStyle = style::kInformation;
    // A short answer confirms the orders only when the server accepted the request: an
    // error status with a short page (or none) means the orders did not arrive.
    if (answer.statusSuccessful && CharacterCount(result) <= kLongestConfirmation) {
        removeFailureMarker();
    } else {
        if (!answer.statusSuccessful && result.empty()) result = answer.statusLine;
        result = "Order upload failure: \r\n\r\n" + result;
        run_.errors.ReportError(error::kApplicationDefined, "Orders Upload", result, kLogOnly,
                                kGoOn);
        dialogStyle = style::kCritical;
    }
    run_.dialog.ShowMessage(result, "TRV", dialogStyle);
    run_.platform.windows.processEvents();
    services_.ackLoop.StartAckLoop();
    if (EqualsIgnoringCase(run_.request.OpenWebApp, "Y")) services_.webApp.LaunchTRV();
}

// The calling program creates the marker before a transmission; once the orders are
// confirmed it must go. A marker that is not there counts as already deleted.
void RunSequence::removeFailureMarker() {
    try {
        run_.files.RemoveFile(run_.request.FailureMarkerFile);
    } catch (const Failure& failure) {
        if (failure.number() != error::kFileNotFound && failure.number() != error::kPathNotFound) {
            throw;
        }
    }
}

}  // namespace trv::agent
