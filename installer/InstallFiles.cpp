#include "InstallFiles.h"

#include "base/Text.h"
#include "platform/Paths.h"

namespace trv::installer {
namespace {

constexpr const char* kControlFile = "zorActiveX.ocx";
constexpr const char* kPackageFolder = "TRV";
constexpr const char* kAgentSettingsFile = "Parcelon.ini";
constexpr const char* kCompleteTitle = "TRV";
constexpr const char* kCompleteText = "Installation complete.";

// The passes over the event queue that let the window paint before the next copy blocks.
constexpr int kPaintPasses = 7;

// Read-only is not in this mask, so a read-only file still counts as normal and copyPackageFile
// can clear its attributes.
constexpr unsigned kNotNormal = attribute::kDirectory | attribute::kHidden | attribute::kSystem;

bool IsNormalFile(const DirectoryEntry& entry) {
    return (entry.attributes & kNotNormal) == 0;
}

}  // namespace

int Installation::InstallFiles() {
    WindowToolkit& windows = run_.platform.windows;
    try {
        installSteps();
        return install_exit::kInstalled;
    } catch (const Failure& failure) {
        // What was copied or started so far stays; the agent's settings are not written.
        windows.setMousePointer(MousePointer::Default);
        run_.showSetupError("", failure);
        run_.windowEvents.UnloadAllForms();
        return install_exit::kFailureReported;
    }
}

void Installation::installSteps() {
    const InstallPaths& paths = run_.paths;
    FileSystem& files = run_.platform.files;
    WindowToolkit& windows = run_.platform.windows;

    windows.setMousePointer(MousePointer::Hourglass);
    if (!files.exists(paths.TargetDir)) files.createFolder(paths.TargetDir);

    const RegistrationCommand registration = RegistrationCommand::parse(
        [&] {
            std::string setting = run_.ini.ReadIniValue("TRV", "Register", paths.SetupIniPath);
            return setting.empty() ? run_.start.defaultRegisterCommand : setting;
        }(),
        paths.InstallerDir, run_.start.programTitle);

    const std::string control =
        TextFiles::AddBackslash(run_.files.GetLongPath(paths.TargetDir)) + kControlFile;
    files.copyFile(existingSource(paths.InstallerDir, kControlFile), control);
    registerFile(registration, control, true);

    ShowSetupStep(SetupStep::First);

    // The whole listing first: the copies must not change what is listed.
    std::vector<std::string> names;
    for (const DirectoryEntry& entry :
         files.listFolder(paths.FilesDir + kPackageFolder + std::string(kDriveRoot))) {
        if (IsNormalFile(entry)) names.push_back(entry.name);
    }
    for (const std::string& name : names) {
        if (!keepsTheDealersSettings(name)) copyPackageFile(name);
    }

    const std::string dlls = run_.ini.ReadIniValue("TRV", "Dlls", paths.SetupIniPath);
    if (!dlls.empty()) {
        for (const std::string& entry : SplitAll(dlls, ",")) {
            registerFile(registration, copyPackageFile(entry), false);
        }
    }

    WriteAgentSettings();
    run_.windowEvents.UnloadAllForms();
    ShowSetupStep(SetupStep::Last);
    windows.setMousePointer(MousePointer::Default);
    windows.messageBox(kCompleteText, kCompleteTitle, kOkOnly);
    tellWhatTheAgentLacksToLogIn();
    run_.windowEvents.UnloadAllForms();
}

// The agent's settings of an earlier installation are the dealer's (the server's address,
// the service section): the package's copy is for a first installation only, and the
// installation writes its two keys into whichever is there.
bool Installation::keepsTheDealersSettings(const std::string& listedName) const {
    const std::string name = TrimSpaces(listedName);
    if (!EqualsIgnoringCase(name, kAgentSettingsFile)) return false;
    const std::string destination =
        TextFiles::AddBackslash(run_.files.GetLongPath(run_.paths.TargetDir)) + name;
    return run_.platform.files.findEntry(destination).has_value();
}

// Every exchange offers the service account; without its password the agent cannot log in,
// and a fresh installation would say "Installation complete." for an agent that only fails.
void Installation::tellWhatTheAgentLacksToLogIn() {
    const std::string settings = run_.paths.TargetDir + kAgentSettingsFile;
    for (const char* key : {"PasswordFile", "Password"}) {
        if (!run_.ini.ReadIniValue("SERVICE", key, settings).empty()) return;
    }
    run_.platform.windows.messageBox(
        "The agent cannot log in to the server yet: no service account password is set up for "
        "it in " +
            settings +
            ". Give it in section SERVICE of that file: on Linux PasswordFile naming a file that "
            "holds the password on its first line and that only its owner can read (chmod "
            "600); on Windows Password, stored protected with TRVPassword beside the agent. The "
            "environment variable TRV_SERVICE_PASSWORD of the agent's user also gives it.",
        run_.start.programTitle, style::kExclamation);
}

std::string Installation::copyPackageFile(const std::string& listedName) {
    FileSystem& files = run_.platform.files;
    const std::string name = TrimSpaces(listedName);
    const std::string packageFolder =
        run_.paths.FilesDir + kPackageFolder + std::string(kDriveRoot);
    if (name.empty()) {
        throw Failure(error::kFileNotFound, run_.start.programTitle,
                      "File not found: an empty name in the setting Dlls of section TRV");
    }
    const std::string source = existingSource(packageFolder, name);
    const std::string destination =
        TextFiles::AddBackslash(run_.files.GetLongPath(run_.paths.TargetDir)) + name;
    if (auto existing = files.findEntry(destination); existing && IsNormalFile(*existing)) {
        files.clearAttributes(destination);
    }
    files.copyFile(source, destination);
    return destination;
}

std::string Installation::existingSource(const std::string& folder, const std::string& name) const {
    std::string source = run_.files.GetLongPath(folder + name);
    if (source.empty()) {
        throw Failure(error::kFileNotFound, run_.start.programTitle,
                      "File not found: " + folder + name);
    }
    return source;
}

void Installation::registerFile(const RegistrationCommand& command, const std::string& path,
                                bool wait) {
    if (command.empty()) return;
    if (wait) {
        run_.windowEvents.WaitForProcess(
            run_.platform.processes.start(command.argumentsFor(path), WindowStyle::Hidden, true));
    } else {
        run_.platform.processes.start(command.argumentsFor(path), WindowStyle::Minimized, false);
    }
}

void Installation::ShowSetupStep(SetupStep step) {
    WindowToolkit& windows = run_.platform.windows;
    if (step == SetupStep::First) {
        windows.showProgress({ProgressLayout::Installer, "first", 5, "Installing TRV files..."});
    } else {
        windows.showProgress({ProgressLayout::Installer, "last", 100, "Complete."});
    }
    for (int pass = 0; pass < kPaintPasses; ++pass) windows.processEvents();
}

void Installation::WriteAgentSettings() {
    const std::string settings = run_.paths.TargetDir + kAgentSettingsFile;
    // A write that does not happen leaves the agent without its connection type, so it
    // fails the installation instead of being reported as complete.
    for (const auto& [key, value] : {std::pair{"ConnectionType", "WWW"}, {"DUNName", ""}}) {
        if (run_.ini.WriteIniValue("SETUP", key, value, settings) == "0") {
            throw Failure(error::kPathFileAccessError, run_.start.programTitle,
                          "Path/File access error: cannot write " + settings);
        }
    }
}

}  // namespace trv::installer
