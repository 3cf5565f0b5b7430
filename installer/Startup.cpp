#include "Startup.h"

#include <limits>

#include "base/Text.h"
#include "common/SwitchWords.h"
#include "platform/Paths.h"

namespace trv::installer {
namespace {

constexpr std::string_view kSwitch = " /p";
constexpr const char* kRX4MissingText =
    "You must have RX4 installed for this update.  Installation now exiting.";
constexpr const char* kAgentFolder = "trv_zor";

// Character positions of the command line are 16-bit numbers, counted from 1.
void CheckPosition(std::size_t index, const std::string& programTitle) {
    if (index + 1 > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        throw Failure(error::kOverflow, programTitle, "Overflow");
    }
}

// A settings folder without a drive is taken on the current directory's drive. Where paths
// have no drives, the folder stays as it is.
std::string OnCurrentDrive(const std::string& folder, const std::string& currentDirectory) {
    if constexpr (kPathSeparator == '\\') {
        if (folder.size() < 2 || folder[1] != ':') return currentDirectory.substr(0, 2) + folder;
    }
    return folder;
}

// Whether `folder` (ending with the separator) is an existing folder. A drive's root ("C:\",
// or "/") is looked at as it is; any other folder by its entry in its parent, which the
// system names without the trailing separator.
bool FolderExists(FileSystem& files, const std::string& folder) {
    const bool root =
        folder == kDriveRoot || (kPathSeparator == '\\' && folder.size() == 3 && folder[1] == ':');
    if (root) return files.exists(folder);
    std::string entryPath = folder;
    while (entryPath.size() > 1 && entryPath.back() == kPathSeparator) entryPath.pop_back();
    auto entry = files.findEntry(entryPath);
    return entry && (entry->attributes & attribute::kDirectory);
}

}  // namespace

std::optional<std::string> FolderFromCommandLine(std::string_view commandLine,
                                                 const std::string& programTitle) {
    if (commandLine.empty()) return std::nullopt;
    // Appended rather than concatenated: GCC 12 warns falsely at -O3 about a literal put
    // before a string.
    std::string line;
    line.reserve(commandLine.size() + 2);
    line.append(1, ' ').append(commandLine).append(1, ' ');
    const std::size_t found = FindIgnoringCase(line, kSwitch);
    if (found == std::string::npos) return std::nullopt;
    CheckPosition(found, programTitle);

    std::size_t start = found + kSwitch.size();
    CheckPosition(start, programTitle);
    if (line[start] == ' ') ++start;  // one blank, not more
    // The folder ends at the next blank; when "/p" ends the line there is none left.
    const std::size_t end = start < line.size() ? line.find(' ', start) : std::string::npos;
    if (end == std::string::npos) {
        throw Failure(error::kInvalidProcedureCall, programTitle,
                      "Invalid procedure call or argument");
    }
    CheckPosition(end, programTitle);
    return line.substr(start, end - start);
}

std::optional<std::string> FolderFromCommandWords(const std::vector<std::string>& words,
                                                  const std::string& programTitle) {
    const std::vector<SwitchWord> found = FindSwitchWords(words, "p");
    if (found.empty()) return std::nullopt;
    if (found.front().valueMissing) {
        throw Failure(error::kInvalidProcedureCall, programTitle,
                      "Invalid procedure call or argument");
    }
    return found.front().value;
}

void ParseCommandLine(InstallerRun& run) {
    const InstallerStart& start = run.start;
    try {
        if (auto folder = start.commandWords
                              ? FolderFromCommandWords(*start.commandWords, start.programTitle)
                              : FolderFromCommandLine(start.commandLine, start.programTitle)) {
            run.paths.RX4Dir = *folder;
        }
    } catch (const Failure& failure) {
        run.windowEvents.UnloadAllForms();
        run.showSetupError("ParseCommandLine-", failure);
        run.paths.RX4Dir.clear();  // the settings file decides
    }
}

StartupOutcome Startup(InstallerRun& run) {
    WindowToolkit& windows = run.platform.windows;
    InstallPaths& paths = run.paths;
    try {
        windows.setMousePointer(MousePointer::Hourglass);
        ParseCommandLine(run);

        const std::string installerFolder = TextFiles::AddBackslash(run.start.programFolder);
        paths.SetupIniPath =
            run.files.GetLongPath(installerFolder + run.start.programTitle + ".ini");
        paths.FilesDir = TextFiles::AddBackslash(
            run.files.GetLongPath(installerFolder + "Files" + std::string(kDriveRoot)));
        paths.InstallerDir = TextFiles::AddBackslash(run.files.GetLongPath(installerFolder));

        // Read whether or not the command line named a folder: a settings file that is there
        // but cannot be read fails here, before anything is copied, and not only after the
        // copies when its registrations are looked up.
        const std::string settingsFolder = run.ini.ReadIniValue("RX4", "Dir", paths.SetupIniPath);
        if (!paths.RX4Dir.empty()) {
            paths.RX4Dir = TextFiles::AddBackslash(paths.RX4Dir);
        } else {
            paths.RX4Dir =
                OnCurrentDrive(TextFiles::AddBackslash(settingsFolder), run.start.currentDirectory);
        }
        paths.TargetDir = paths.RX4Dir + kAgentFolder + std::string(kDriveRoot);

        // An existing folder always lists something where "." is listed; here it is enough
        // that the folder is there.
        if (FolderExists(run.platform.files, paths.RX4Dir)) {
            windows.setMousePointer(MousePointer::Default);
            return StartupOutcome::Success;
        }
        windows.messageBox(kRX4MissingText, run.start.programTitle, kOkOnly);
        run.windowEvents.UnloadAllForms();
        return StartupOutcome::RX4Missing;
    } catch (const Failure& failure) {
        windows.setMousePointer(MousePointer::Default);
        run.windowEvents.UnloadAllForms();
        run.showSetupError("Startup-", failure);
        return StartupOutcome::FailureReported;
    }
}

}  // namespace trv::installer
