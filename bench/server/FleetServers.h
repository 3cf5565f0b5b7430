#pragma once

// The trv-server processes a fleet run talks to, their CPU and memory read from /proc, and
// the restart of one of them in the middle of a run.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FleetOptions.h"
#include "ServerProcess.h"

namespace trv::server::bench {

double ProcessCpuSeconds(pid_t pid);
long PeakRssKb(pid_t pid);

// How the restart went.
struct RestartReport {
    std::chrono::steady_clock::time_point began;  // the new process started, or the old stopped
    double startSeconds = 0;                      // from starting the new process to its listening
    double drainSeconds = 0;                      // from SIGTERM to the old process's exit
    int exitStatus = -1;                          // the old process's
    std::string error;                            // what went wrong, if anything did
};

class FleetServers {
  public:
    // serveArgs: what every process is started with after `serve` (the database first).
    FleetServers(std::vector<std::string> serveArgs, std::string logPrefix);
    ~FleetServers();
    FleetServers(const FleetServers&) = delete;
    FleetServers& operator=(const FleetServers&) = delete;

    // Starts one more process on a free port; its port.
    int start(const std::vector<std::string>& extraArgs = {});
    // The CPU the processes used so far (those stopped included) and their peak RSS added.
    double cpuSeconds() const;
    long peakRssKb() const;

    // Restarts the first process on its port. Called from the thread that started the
    // processes: a process ends when the thread that started it does.
    RestartReport restart(RestartMode mode);

  private:
    void stopFirst(RestartReport& report);

    std::vector<std::string> serveArgs_;
    std::string logPrefix_;
    int started_ = 0;
    std::vector<std::unique_ptr<test::ServerProcess>> processes_;
    std::vector<std::vector<std::string>> extraArgs_;
    double stoppedCpu_ = 0;
    long stoppedRssKb_ = 0;
};

}  // namespace trv::server::bench
