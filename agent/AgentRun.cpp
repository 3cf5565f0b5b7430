#include "AgentRun.h"

namespace trv::agent {

AgentRun::AgentRun(const Platform& platformServices, AgentLocation where)
    : platform(platformServices),
      location(std::move(where)),
      files(platform, location.programTitle),
      ini(platform, location.programTitle),
      windowEvents(platform),
      errors(platform,
             TextFiles::AddBackslash(location.programFolder) + location.programTitle + ".log"),
      progress(platform.windows),
      dialog(platform.windows, location.programFolder) {}

std::string AgentRun::programFile(const std::string& extension) const {
    return TextFiles::AddBackslash(location.programFolder) + location.programTitle + extension;
}

}  // namespace trv::agent
