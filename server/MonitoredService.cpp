/*
 * Wraps another RequestHandler and answers the two probe paths itself, while other requests pass
 * through to the wrapped service. admit(), answer() and logExchange() each ask IsProbe(), so a
 * probe reaches the service at none of these steps. logExchange() also feeds counters_, probes
 * included, and metrics() renders those together with figures from the store, the transport and
 * the database.
 */
#include "MonitoredService.h"

#include "ExchangeName.h"

namespace trv::server {

namespace {

constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kMetricsPath = "/metrics";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// The match is exact: "/healthz/" is no probe and goes to the service.
bool IsProbe(const HttpRequest& request) {
    return request.path == kHealthPath || request.path == kMetricsPath;
}

// The label an exchange is counted under: the service's name for it, the probe's path, or
// "other" for a path that is neither.
std::string_view ExchangeLabel(const HttpRequest& request, std::string_view logged) {
    if (request.path == kHealthPath) return "healthz";
    if (request.path == kMetricsPath) return "metrics";
    return logged.empty() ? std::string_view("other") : logged;
}

// An outcome set by the handler wins. Without one, a 204 gives "ok" and a 404 gives "status_404".
std::string OutcomeLabel(const HttpAnswer& answer) {
    if (!answer.outcome.empty()) return answer.outcome;
    if (answer.status >= 200 && answer.status < 300) return "ok";
    return "status_" + std::to_string(answer.status);
}

}  // namespace

MonitoredService::MonitoredService(RequestHandler& service, ExchangePaths paths, Database& db,
                                   std::function<MetricsSnapshot()> storeCounts)
    : service_(service), paths_(std::move(paths)), db_(db), storeCounts_(std::move(storeCounts)) {}

RequestHandler::Admission MonitoredService::admit(const HttpRequest& request) {
    // A default Admission, given without asking the service, so its own admission rules do not
    // apply to probes.
    if (IsProbe(request)) return {};
    return service_.admit(request);
}

HttpAnswer MonitoredService::answer(HttpRequest& request) {
    if (!IsProbe(request)) return service_.answer(request);
    if (request.method != "GET") {
        HttpAnswer refused;
        refused.status = 405;
        refused.outcome = "wrong_method";
        refused.setHeader("Allow", "GET");
        refused.setContent("This address takes GET only.", kTextType);
        return refused;
    }
    return request.path == kHealthPath ? health() : metrics();
}

void MonitoredService::logExchange(const HttpRequest& request, const HttpAnswer& answer) {
    double seconds = 0;
    // A default time point means no start was recorded; the exchange then counts as 0 seconds
    // instead of the time since the clock's epoch.
    if (request.startedAt != std::chrono::steady_clock::time_point()) {
        seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - request.startedAt)
                .count();
    }
    std::string_view logged;
    // For a path that paths_ does not know, logged stays empty and is counted as "other", so paths
    // made up by clients do not each add a label.
    if (const auto exchange = paths_.find(request.path); exchange && !IsProbe(request)) {
        logged = ExchangeName(*exchange);
    }
    counters_.recordRequest(ExchangeLabel(request, logged), OutcomeLabel(answer), seconds);
    // A scraper's requests every few seconds would bury the dealers' in the log.
    if (!IsProbe(request)) service_.logExchange(request, answer);
}

void MonitoredService::logTlsFailure(const std::string& peer, const std::string& reason) {
    service_.logTlsFailure(peer, reason);
}

// A database failure is swallowed here so that the scrape still delivers the other counters; -1
// cannot be mistaken for a real count.
std::pair<std::int64_t, std::int64_t> MonitoredService::waiting() {
    try {
        auto lock = db_.lock();
        Statement query(db_,
                        "SELECT (SELECT COUNT(*) FROM acks), "
                        "(SELECT COUNT(*) FROM downloads WHERE downloaded_at IS NULL)");
        if (query.step()) return {query.integer(0), query.integer(1)};
    } catch (const std::exception&) {
    }
    return {-1, -1};
}

HttpAnswer MonitoredService::health() {
    HttpAnswer answer;
    answer.setHeader("Cache-Control", "no-store");
    // Checked before the database, so a draining server answers 503 without waiting for the lock.
    // The function is empty until watchTransport() sets it, and calling an empty std::function
    // throws.
    if (transport_.draining && transport_.draining()) {
        answer.status = 503;
        answer.outcome = "draining";
        answer.setContent("draining: the server is stopping\n", kTextType);
        return answer;
    }
    try {
        auto lock = db_.lock();
        // Whether a row comes back is ignored: an empty table is healthy too, and only an
        // exception counts as failure.
        Statement(db_, "SELECT 1 FROM dealers LIMIT 1").step();
    } catch (const std::exception& error) {
        answer.status = 503;
        answer.outcome = "database_failed";
        answer.setContent(std::string("database: ") + error.what() + "\n", kTextType);
        return answer;
    }
    answer.outcome = "ok";
    answer.setContent("ok\n", kTextType);
    return answer;
}

HttpAnswer MonitoredService::metrics() {
    // The store's snapshot comes first because it fills the whole struct; the transport and queue
    // figures are then written over their own fields.
    MetricsSnapshot snapshot = storeCounts_ ? storeCounts_() : MetricsSnapshot{};
    if (transport_.openConnections) snapshot.openConnections = transport_.openConnections();
    std::tie(snapshot.acksWaiting, snapshot.downloadsWaiting) = waiting();
    HttpAnswer answer;
    answer.setHeader("Cache-Control", "no-store");
    answer.setContent(counters_.text(snapshot), kMetricsType);
    return answer;
}

}  // namespace trv::server
