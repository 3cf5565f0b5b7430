#pragma once

#include <string>

namespace trv::server::bench {

// How a restarted process goes: a new one started on the same port first and then the old
// one stopped, as an operator restarts a server with no gap (the listening port is shared);
// or the old one stopped first and then started again, as a service manager does.
enum class RestartMode { None, Handover, StopStart };

struct FleetOptions {
    int dealers = 1000;
    int periodSeconds = 30;
    int seconds = 90;  // of ticking, after every dealer has logged in
    int uploadEvery = 10;
    int slow = 0;
    // Logins in flight at once: a fleet comes online over time, not in one instant, and each
    // first login costs a full password hash.
    int logins = 16;
    // The loopback addresses the clients come from, 127.0.0.2 onwards: each dealer keeps one.
    int sources = 100;
    // The processes the clients run in; 0: one per 10,000 clients.
    int clientProcesses = 0;
    bool postgres = false;
    bool tls = false;
    RestartMode restart = RestartMode::None;
    // Seconds into the measurement at which the (first) process is restarted.
    int restartAfter = 0;
    // Where the servers write their logs (FILE.0, FILE.1, ... a process each); none when empty.
    std::string serverLog;
};

// Throws std::runtime_error naming what it could not take.
FleetOptions ParseFleetOptions(int argc, char** argv);

}  // namespace trv::server::bench
