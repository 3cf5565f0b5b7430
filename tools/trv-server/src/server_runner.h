#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bounded_server.h"

namespace trv {

class HttpService;

// Binds at construction, so the port is known (port 0 picks a free one) before any request
// can arrive; serves on a background thread between start() and stop().
class ServerRunner {
  public:
    ServerRunner(HttpService& service, const std::string& host, int port,
                 ConnectionLimits limits = {});
    ~ServerRunner();
    ServerRunner(const ServerRunner&) = delete;
    ServerRunner& operator=(const ServerRunner&) = delete;

    int port() const { return port_; }
    // Returns once the server accepts connections.
    void start();
    void stop();

  private:
    std::unique_ptr<BoundedServer> server_;
    int port_ = 0;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace trv
