#include "server_runner.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "http_service.h"

namespace trv {

namespace {

constexpr std::size_t kMaxUploadBytes = 64 * 1024 * 1024;

}  // namespace

ServerRunner::ServerRunner(HttpService& service, const std::string& host, int port,
                           ConnectionLimits limits)
    : server_(std::make_unique<BoundedServer>(limits, [&service](const httplib::Request& request) {
          return service.carriesServiceAccount(request);
      })) {
    service.install(*server_);
    server_->set_payload_max_length(kMaxUploadBytes);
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
    server_->widenAcceptQueue();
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

}  // namespace trv
