#pragma once

#include "../AgentRun.h"
#include "../Services.h"

namespace trv::agent {

// Makes sure a connection to the server exists before the login: the dial-up types dial,
// every other type relies on the connection the computer already has.
class ConnectionSelection {
  public:
    ConnectionSelection(AgentRun& run, DialUp& dialUp) : run_(run), dialUp_(dialUp) {}

    // True once the connection is there; a failure is reported and ends the agent.
    bool LaunchConnection();

  private:
    AgentRun& run_;
    DialUp& dialUp_;
};

}  // namespace trv::agent
