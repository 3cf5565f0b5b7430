#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AgentSettings.h"
#include "ErrorReport.h"
#include "MessageDialog.h"
#include "Progress.h"
#include "RunRequest.h"
#include "ServiceAccount.h"
#include "common/IniValues.h"
#include "common/TextFiles.h"
#include "common/WindowEvents.h"
#include "platform/Platform.h"
#include "platform/ProgramStart.h"

namespace trv::agent {

// Where the agent runs and what it was started with.
struct AgentLocation {
    std::string programFolder;  // without a trailing separator
    std::string programTitle;   // "Parcelon"
    std::string arguments;      // the command line without the program's own name
    // The same as the words the calling program passed, where the system gives words.
    std::optional<std::vector<std::string>> argumentWords = std::nullopt;
    // Overwrites a stretch of the command line the system shows for the process; nothing
    // where the run has no command line of its own (tests).
    std::function<void(const CommandTextSpot&)> hideCommandText = nullptr;
};

// The state and services of one run, shared by reference by every part of the agent.
// The records are written where the run's order says: the request by ParseCommandLine,
// the settings by ReadINI (ConnectionType and DUNName also by the dial).
class AgentRun {
  public:
    AgentRun(const Platform& platform, AgentLocation location);

    // The program folder, the separator and the program title followed by `extension`.
    std::string programFile(const std::string& extension) const;

    const Platform& platform;
    const AgentLocation location;
    const TextFiles files;
    const IniValues ini;
    const WindowEvents windowEvents;
    ErrorReport errors;
    Progress progress;
    const MessageDialog dialog;

    RunRequest request;
    AgentSettings settings;
    ServiceAccount serviceAccount;
    std::string iniPath;
};

}  // namespace trv::agent
