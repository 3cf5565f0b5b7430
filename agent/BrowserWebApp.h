#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "AgentRun.h"
#include "Services.h"
#include "platform/Failure.h"

namespace trv::agent {

// `text` up to, not including, its first NUL character; all of it when it has none.
std::string StripNul(std::string_view text);

// Opening the TRV web application, and the lookup of the program that opens web pages
// (the polling loop opens the download-complete page with the same program).
class BrowserWebApp final : public WebApp {
  public:
    explicit BrowserWebApp(AgentRun& run) : run_(run) {}

    // Opens TRVURL: through the shell when the default browser is the one the web
    // application is made for, otherwise after a warning through browser automation.
    // A failure is reported and ends the agent.
    void LaunchTRV() override;

    // The program that opens ".html" documents; `code` above 32 means one was found.
    // Probes with an empty "dummy.html" in a folder of the run's own inside the temporary
    // folder, removed again at once. A lookup that fails on the way finds nothing (and is
    // logged); it never ends the run.
    std::string GetDefaultBrowser(std::int32_t& code);

    // The system's temporary folder, ending with the path separator.
    std::string GetTempDir();

  private:
    // `what` happened to the probe file or folder at `path`: logged, and the run goes on.
    void logLookupFailure(std::string_view what, const std::string& path, const Failure& failure);

    AgentRun& run_;
};

}  // namespace trv::agent
