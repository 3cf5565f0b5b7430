#include "ServerRunner.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "HttpService.h"
#include "TlsPolicy.h"

namespace trv::server {

namespace {

constexpr std::size_t kMaxUploadBytes = 64 * 1024 * 1024;

std::unique_ptr<httplib::Server> MakeServer(HttpService& service, ConnectionLimits limits,
                                            const TlsFiles& tls) {
    if (!tls.enabled()) {
        return std::make_unique<BoundedServer>(limits, [&service](const httplib::Request& request) {
            return service.carriesServiceAccount(request);
        });
    }
    auto server = std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str());
    if (!server->is_valid()) {
        throw std::runtime_error("cannot use the certificate " + tls.certificate +
                                 " with the key " + tls.key);
    }
    ApplyTlsPolicy(*server->ssl_context());
    server->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.readIdle));
    server->set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.writeIdle));
    server->set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.keepAliveIdle).count());
    server->set_keep_alive_max_count(limits.requestsPerConnection);
    const std::size_t workers = std::max<std::size_t>(1, limits.workerThreads);
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    return server;
}

}  // namespace

ServerRunner::ServerRunner(HttpService& service, const std::string& host, int port,
                           ConnectionLimits limits, const TlsFiles& tls)
    : server_(MakeServer(service, limits, tls)) {
    service.install(*server_);
    server_->set_payload_max_length(kMaxUploadBytes);
    // Answers are small and a kept connection carries the next request at once; waiting to
    // fill a segment would hold the second answer until the client's delayed acknowledgement.
    // Accepted sockets take the option from the listening one.
    server_->set_tcp_nodelay(true);
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else if (server_->bind_to_port(host, port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    if (auto* bounded = dynamic_cast<BoundedServer*>(server_.get())) bounded->widenAcceptQueue();
}

ServerRunner::~ServerRunner() {
    stop();
}

void ServerRunner::start() {
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        finished_ = true;
    });
    // httplib ignores a stop() that comes before its accept loop runs, so the loop must be
    // known to run before anyone may call stop().
    while (!server_->is_running() && !finished_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ServerRunner::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace trv::server
