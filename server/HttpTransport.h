#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ClientAddress.h"
#include "ConnectionLimits.h"
#include "RequestHandler.h"

namespace boost::asio::ssl {
class context;
}

namespace trv::server {

class BodyBudget;

// HTTP/1.1 over plain TCP or TLS, event-driven: a few I/O threads carry every connection
// (an idle kept connection costs a socket and a few kilobytes, no thread), and handlers run
// on a worker pool so a slow database call stalls no other connection; the requests that
// write run on a pool of their own, so writes waiting for the database's writer never take
// every worker from the reads. Every connection is
// held to ConnectionLimits; framing is strict, and after any 400 the connection is closed
// so leftover bytes never run as a request.
class HttpTransport {
  public:
    // Binds at construction (port 0 picks a free one); tls, when given, must outlive this.
    HttpTransport(RequestHandler& handler, const std::string& host, int port,
                  ConnectionLimits limits, boost::asio::ssl::context* tls,
                  TrustedProxies proxies = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    int port() const;
    void start();
    // Stops accepting, closes idle kept connections and lets every request in flight finish
    // (a body half received included) with "Connection: close"; returns when none is left,
    // or closes the rest once the deadline has passed.
    void drain(std::chrono::milliseconds deadline);
    // Closes everything at once.
    void stop();
    bool draining() const { return draining_; }
    std::size_t openConnections() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> draining_{false};
};

}  // namespace trv::server
