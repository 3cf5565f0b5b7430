#pragma once

#include <string>

#include "InstallerRun.h"
#include "Registration.h"

namespace trv::installer {

enum class SetupStep { First, Last };

// The installation proper, once start-up has found the RX4 folder: the agent's folder,
// the progress-bar control, the package's files, the listed DLLs and the agent's
// connection settings.
class Installation {
  public:
    explicit Installation(InstallerRun& run) : run_(run) {}

    // Installs and reports; every window is closed when it returns. The exit code.
    int InstallFiles();
    // Sets bar and title of the installer's progress window, shows it and lets it paint.
    void ShowSetupStep(SetupStep step);
    // The two keys of section SETUP of the agent's settings file: an existing connection.
    void WriteAgentSettings();

  private:
    void installSteps();
    // Copies one file of the package folder into the agent's folder, replacing a
    // read-only file of the same name; returns the installed path.
    std::string copyPackageFile(const std::string& name);
    bool keepsTheDealersSettings(const std::string& listedName) const;
    void tellWhatTheAgentLacksToLogIn();
    // The long path of a file that must be there to be installed.
    std::string existingSource(const std::string& folder, const std::string& name) const;
    void registerFile(const RegistrationCommand& command, const std::string& path, bool wait);

    InstallerRun& run_;
};

}  // namespace trv::installer
