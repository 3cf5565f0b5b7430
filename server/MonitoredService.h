#pragma once

#include <functional>

#include "Database.h"
#include "ExchangePaths.h"
#include "RequestHandler.h"
#include "ServiceMetrics.h"

namespace trv::server {

// What a monitoring system reads from outside, beside the service's exchanges:
// GET /healthz answers 200 "ok" while the database answers and the process serves, and 503
// with the reason when it does not or while the process drains (a balancer then sends the
// next requests elsewhere); GET /metrics answers the counters in Prometheus' text format.
// Every other request goes to the service, and each exchange is counted on its way out.
class MonitoredService : public RequestHandler {
  public:
    // What the transport says when it is asked: whether it drains, how many connections it
    // holds. Set once the transport exists, before serving starts.
    struct TransportState {
        std::function<bool()> draining;
        std::function<std::size_t()> openConnections;
    };
    // paths: the service's, to name each exchange; storeCounts: the store's password check
    // counts, for the scrape.
    MonitoredService(RequestHandler& service, ExchangePaths paths, Database& db,
                     std::function<MetricsSnapshot()> storeCounts);

    void watchTransport(TransportState transport) { transport_ = std::move(transport); }

    Admission admit(const HttpRequest& request) override;
    HttpAnswer answer(HttpRequest& request) override;
    void logExchange(const HttpRequest& request, const HttpAnswer& answer) override;
    void logTlsFailure(const std::string& peer, const std::string& reason) override;

  private:
    HttpAnswer health();
    HttpAnswer metrics();
    // Queued acknowledgements and pending downloads; -1 each when the database fails.
    std::pair<std::int64_t, std::int64_t> waiting();

    RequestHandler& service_;
    ExchangePaths paths_;
    Database& db_;
    std::function<MetricsSnapshot()> storeCounts_;
    TransportState transport_;
    ServiceMetrics counters_;
};

}  // namespace trv::server
