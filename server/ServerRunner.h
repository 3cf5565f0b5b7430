#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ClientAddress.h"
#include "ConnectionLimits.h"
#include "ServeSignal.h"

namespace boost::asio::ssl {
class context;
}

namespace trv::server {

class RequestHandler;
class HttpTransport;

// The certificate chain and private key (PEM files) of a server that speaks TLS; empty for
// plain HTTP.
struct TlsFiles {
    std::string certificate;
    std::string key;
    bool enabled() const { return !certificate.empty(); }
};

// The service on its transport. Binds at construction, so the port is known (port 0 picks a
// free one) before any request can arrive; serves between start() and stop() or drain().
class ServerRunner {
  public:
    ServerRunner(RequestHandler& service, const std::string& host, int port,
                 ConnectionLimits limits = {}, const TlsFiles& tls = {},
                 TrustedProxies proxies = {});
    ~ServerRunner();
    ServerRunner(const ServerRunner&) = delete;
    ServerRunner& operator=(const ServerRunner&) = delete;

    int port() const;
    void start();
    void stop();
    // Finishes what is in flight, then stops; see HttpTransport::drain.
    void drain(std::chrono::milliseconds deadline);
    // True from the start of a drain: a health check answers that the process is going.
    bool draining() const;
    std::size_t openConnections() const;

    // Serves until awaitSignal returns Stop, then drains. On Reload it calls reload, which
    // re-reads what may change without a restart; a reload that fails leaves the server as it
    // was (reload reports why).
    void serveUntilStopped(const std::function<ServeSignal()>& awaitSignal,
                           const std::function<void()>& reload,
                           std::chrono::milliseconds drainDeadline);

  private:
    std::unique_ptr<boost::asio::ssl::context> tls_;
    std::unique_ptr<HttpTransport> transport_;
};

}  // namespace trv::server
