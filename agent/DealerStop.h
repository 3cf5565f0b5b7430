#pragma once

#include "AgentRun.h"
#include "Services.h"

namespace trv::agent {

// What closing the progress window or the transfer window from its title bar does while the
// run lasts: the dealer is asked whether to stop, and on Yes the run ends at once (exit code
// agent_exit::kStoppedByDealer), the line hung up and the stop logged. A request under way is
// given up; nothing it did not finish counts as done: orders the server has not confirmed
// stay unsent (the marker file stays), and files received but not yet confirmed to the server
// come again with the next run. On No the run goes on as if nothing had happened.
class DealerStop {
  public:
    // Takes the windows' close by the user for as long as it lives.
    DealerStop(AgentRun& run, DialUp& dialUp);
    ~DealerStop();
    DealerStop(const DealerStop&) = delete;
    DealerStop& operator=(const DealerStop&) = delete;

    void askAndStop();

    static constexpr const char* kQuestion =
        "Stop the transfer with TRV now?\r\n\r\nOrders that TRV has not confirmed stay unsent, "
        "and files not yet stored come again the next time.";

  private:
    AgentRun& run_;
    DialUp& dialUp_;
};

}  // namespace trv::agent
