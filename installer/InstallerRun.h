#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/IniValues.h"
#include "common/TextFiles.h"
#include "common/WindowEvents.h"
#include "platform/Failure.h"
#include "platform/Platform.h"

namespace trv::installer {

// The installer's resolved folders and files. Folder values end with the path separator.
struct InstallPaths {
    std::string SetupIniPath;  // the installer's settings file, "" when it does not exist
    std::string InstallerDir;
    std::string FilesDir;
    std::string RX4Dir;
    std::string TargetDir;  // the agent's installation folder inside RX4Dir
};

// What `main` knows before the run starts.
struct InstallerStart {
    std::string programFolder;  // the folder the installer was started from
    std::string programTitle;   // "TRVInstall": names the settings file, titles messages
    std::string commandLine;
    // The current directory; where paths carry drives, a settings folder without one is
    // taken on its drive.
    std::string currentDirectory;
    // The registration command when the settings file names none ("" starts nothing).
    std::string defaultRegisterCommand;
    // The same as the words the calling program passed, where the system gives words.
    std::optional<std::vector<std::string>> commandWords = std::nullopt;
};

// The installer's message boxes carry an OK button and no icon.
inline constexpr int kOkOnly = 0;

// How the installer ends, for the program that started it.
namespace install_exit {
inline constexpr int kInstalled = 0;
inline constexpr int kFailureReported = 1;
inline constexpr int kRX4Missing = 2;
}  // namespace install_exit

// The state of one installer run: the platform, its files, settings and windows, and the paths.
class InstallerRun {
  public:
    InstallerRun(const Platform& services, InstallerStart startedWith)
        : platform(services),
          files(services, startedWith.programTitle),
          ini(services, startedWith.programTitle),
          windowEvents(services),
          start(std::move(startedWith)) {}

    // The setup error report: three lines in the standard message box, titled with the
    // program title. `label` names the procedure ("Startup-"), or is empty.
    void showSetupError(const std::string& label, const Failure& failure) const;

    const Platform& platform;
    const TextFiles files;
    const IniValues ini;
    const WindowEvents windowEvents;
    const InstallerStart start;
    InstallPaths paths;
};

}  // namespace trv::installer
