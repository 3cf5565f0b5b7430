#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InstallerRun.h"

namespace trv::installer {

enum class StartupOutcome {
    Success,
    RX4Missing,      // the message was shown and all windows closed: the installer ends
    FailureReported  // the setup error report was shown: the installer ends
};

// The folder of the "/p" switch, or nothing when the command line has none. Throws a
// Failure when "/p" ends the line (no folder can follow) or a position passes 32,767.
std::optional<std::string> FolderFromCommandLine(std::string_view commandLine,
                                                 const std::string& programTitle);

// The folder of the "/p" switch read from the words the calling program passed (Linux): a
// lone "/p" takes the next word whole, blanks and a leading "/" included; "/pFOLDER" gives
// the rest of its word; the first "/p" counts. Nothing when no word is a "/p" switch. Throws a
// Failure when the first "/p" stands alone in the last word.
std::optional<std::string> FolderFromCommandWords(const std::vector<std::string>& words,
                                                  const std::string& programTitle);

// Sets RX4Dir when the command line names a folder; reports its own failures and goes on.
void ParseCommandLine(InstallerRun& run);

// Fills the run's paths and checks that the RX4 folder is there.
StartupOutcome Startup(InstallerRun& run);

}  // namespace trv::installer
