/*
 * Builds the state and services that one run shares, each from the platform or the agent's
 * location.
 */
#include "AgentRun.h"

namespace trv {

// `where` is moved from, so the later initialisers read `location`, which is declared before them.
AgentRun::AgentRun(const Platform& platformServices, AgentLocation where)
    : platform(platformServices),
      location(std::move(where)),
      helpers(platform, location.programTitle),
      errors(platform,
             Helpers::AddBackslash(location.programFolder) + location.programTitle + ".log"),
      progress(platform.windows),
      dialog(platform.windows, location.programFolder) {}

std::string AgentRun::programFile(const std::string& extension) const {
    return Helpers::AddBackslash(location.programFolder) + location.programTitle + extension;
}

}  // namespace trv
