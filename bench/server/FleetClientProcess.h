#pragma once

// The fleet's clients run in a few processes of their own: each connection takes a
// descriptor, and one process may hold no more than its limit of open files (on a machine
// where that is 20,000, 20,000 dealers cannot fit in one). The run's process starts them,
// tells them when to measure and when to end, and reads what they measured.

#include <sys/types.h>

#include <string>
#include <vector>

#include "FleetClients.h"
#include "FleetOptions.h"

namespace trv::server::bench {

// One client process's part of the fleet.
struct ClientShare {
    int firstDealer = 0;
    int dealers = 0;
    int firstSlow = 0;
    int slow = 0;
    int logins = 1;
};

// What a client process measured, read back when it ended.
struct ClientResult {
    Tally tally;
};

class ClientProcess {
  public:
    // Forks the process; its clients start at once. certificate: the authority the dealers
    // trust over TLS, empty for plain http.
    ClientProcess(const FleetOptions& options, const ClientShare& share, int port,
                  const std::string& certificate, const std::string& resultFile);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Blocks until every dealer of this process is logged in; throws if the process died.
    void awaitLogins();
    void startMeasuring();
    // Ends the process and reads what it measured.
    ClientResult finish();

  private:
    void command(char what);

    pid_t pid_ = -1;
    int commands_ = -1;  // to the process
    int events_ = -1;    // from it
    std::string resultFile_;
};

// The parts of the fleet for count processes: dealers, slow clients and login slots shared
// out as evenly as they go.
std::vector<ClientShare> ShareFleet(const FleetOptions& options, int count);

}  // namespace trv::server::bench
