#pragma once

// The fleet's clients: dealers that log in once and then tick the three GETs of a poll on a
// kept connection, and slow clients that trickle a request head. All of them run on one Asio
// thread, so tens of thousands fit in one process.

// Asio's awaitable uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "FleetOptions.h"

namespace trv::server::bench {

using Clock = std::chrono::steady_clock;

struct TickRecord {
    Clock::time_point start;
    double ms = 0;
    bool ok = false;
    bool upload = false;  // the tick sent an upload after its three GETs
};

// What the run measured, filled by the clients on the one I/O thread.
struct Tally {
    std::vector<TickRecord> ticks;  // those measured
    long requests = 0;
    long failedRequests = 0;
    long uploads = 0;
    // Connections opened again because the server had closed a kept one (ending it with its
    // last answer, or while it waited between requests, as a stopping server does); the
    // request is sent again on the new one, as HTTP clients do, the agent's included.
    long reconnects = 0;
    long loginFailures = 0;
    int loginsInFlight = 0;
    int loggedIn = 0;
    bool measuring = false;
    std::string firstFailure;
    std::string firstLoginFailure;
};

// What every client of one client process shares.
struct Fleet {
    int firstDealer;  // this process's dealers: F<firstDealer> onwards
    int dealers;
    int logins;  // in flight at once in this process
    boost::asio::io_context& io;
    boost::asio::ssl::context* tls;  // null for plain http
    boost::asio::ip::tcp::endpoint front;
    std::vector<boost::asio::ip::address> sources;
    const FleetOptions& options;
    Tally& tally;
    boost::asio::steady_timer& loginsDone;      // cancelled once every dealer is logged in
    boost::asio::steady_timer& loginSlotFreed;  // cancelled (one waiter) as a login ends
};

// The password of every fleet dealer ("F0", "F1", ...).
constexpr const char* kFleetPassword = "pw";

// The loopback addresses 127.0.0.2 onwards, count of them.
std::vector<boost::asio::ip::address> SourceAddresses(int count);

boost::asio::awaitable<void> Dealer(Fleet& fleet, int index);

// A client that sends a request head one byte a second and never finishes it; when the
// server closes the connection, it starts again.
boost::asio::awaitable<void> SlowClient(Fleet& fleet, int index);

}  // namespace trv::server::bench
