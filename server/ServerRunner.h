#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "BoundedServer.h"

namespace trv::server {

class HttpService;

// The certificate chain and private key (PEM files) of a server that speaks TLS; empty for
// plain HTTP.
struct TlsFiles {
    std::string certificate;
    std::string key;
    bool enabled() const { return !certificate.empty(); }
};

// Binds at construction, so the port is known (port 0 picks a free one) before any request
// can arrive; serves on a background thread between start() and stop(). Over TLS the
// connections are httplib's own: each read and write is timed, but a request head has no
// deadline as a whole, so a client trickling bytes can hold a worker (the server is for tests
// and demonstrations on a trusted network).
class ServerRunner {
  public:
    ServerRunner(HttpService& service, const std::string& host, int port,
                 ConnectionLimits limits = {}, const TlsFiles& tls = {});
    ~ServerRunner();
    ServerRunner(const ServerRunner&) = delete;
    ServerRunner& operator=(const ServerRunner&) = delete;

    int port() const { return port_; }
    // Returns once the server accepts connections.
    void start();
    void stop();

  private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace trv::server
