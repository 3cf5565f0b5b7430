#pragma once

#include "AgentRun.h"
#include "Services.h"

namespace trv::agent {

// The parts of the agent that the run sequence hands work to.
struct AgentServices {
    ServerExchange& exchange;
    DialUp& dialUp;
    AckLoop& ackLoop;
    WebApp& webApp;
};

// The agent's run: log, progress, command line, configuration, connection, login, then the
// work of the function key. Returns when the run's windows can take over (or the run is
// over); ProgramEnd escapes when a report ended the agent.
class RunSequence {
  public:
    RunSequence(AgentRun& run, AgentServices services) : run_(run), services_(services) {}

    void Main();

    void ParseCommandLine();
    void ReadINI();

  private:
    void run();
    void stopRemoteAccessService();
    bool loginAccepted(const std::string& answer);
    void transmitOrders();
    void removeFailureMarker();

    AgentRun& run_;
    AgentServices services_;
};

}  // namespace trv::agent
