/*
 * Puts a request handler on an HTTP transport, with or without TLS, and runs it until it is told
 * to stop. The constructor loads and checks the certificate and key first, then gives the
 * transport a plain pointer to the resulting context. Most other calls pass straight through to
 * the transport. serveUntilStopped does not call start, so the caller has to do that first.
 */
#include "ServerRunner.h"

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>

#include <stdexcept>

#include "HttpService.h"
#include "HttpTransport.h"
#include "TlsPolicy.h"

namespace trv::server {

namespace {

namespace ssl = boost::asio::ssl;

std::unique_ptr<ssl::context> MakeTlsContext(const TlsFiles& tls) {
    if (!tls.enabled()) return nullptr;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    const auto refused = [&tls] {
        return std::runtime_error("cannot use the certificate " + tls.certificate +
                                  " with the key " + tls.key);
    };
    boost::system::error_code error;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                             ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         error);
    context->use_certificate_chain_file(tls.certificate, error);
    if (error) throw refused();
    context->use_private_key_file(tls.key, ssl::context::pem, error);
    if (error) throw refused();
    SSL_CTX* native = context->native_handle();
    // Each file can load by itself and still not belong to the other, so the pair is compared
    // here, at construction, before any client connects.
    if (SSL_CTX_check_private_key(native) != 1) throw refused();
    ApplyTlsPolicy(*native);
    return context;
}

}  // namespace

// tls_ is declared before transport_, so it is built first and destroyed last; the transport's
// pointer to it depends on that order.
ServerRunner::ServerRunner(RequestHandler& service, const std::string& host, int port,
                           ConnectionLimits limits, const TlsFiles& tls, TrustedProxies proxies)
    : tls_(MakeTlsContext(tls)),
      transport_(std::make_unique<HttpTransport>(service, host, port, limits, tls_.get(),
                                                 std::move(proxies))) {}

ServerRunner::~ServerRunner() {
    stop();
}

int ServerRunner::port() const {
    return transport_->port();
}

void ServerRunner::start() {
    transport_->start();
}

void ServerRunner::stop() {
    transport_->stop();
}

void ServerRunner::drain(std::chrono::milliseconds deadline) {
    transport_->drain(deadline);
}

bool ServerRunner::draining() const {
    return transport_->draining();
}

std::size_t ServerRunner::openConnections() const {
    return transport_->openConnections();
}

void ServerRunner::serveUntilStopped(const std::function<ServeSignal()>& awaitSignal,
                                     const std::function<void()>& reload,
                                     std::chrono::milliseconds drainDeadline) {
    // An exception from reload would leave this loop without draining, so reload has to handle its
    // own failures.
    while (awaitSignal() == ServeSignal::Reload) {
        if (reload) reload();
    }
    drain(drainDeadline);
}

}  // namespace trv::server
