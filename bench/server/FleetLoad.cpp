// A fleet of dealers against trv-server, as they poll in the field: N dealers, each on a kept
// connection of its own, log in once and then tick the three GETs of a poll (acknowledgement
// list, download list, online status) every P seconds at a random phase, with an upload every
// few ticks; optionally M slow clients beside them that trickle a request head. The clients
// are event-driven (Asio, one thread in each of a few processes of their own; see
// FleetClientProcess.h), so tens of thousands of dealers fit. It reports the tick latency (p50,
// p99, max), the failures, the servers' CPU and peak memory; with --restart, also per poll period
// after one process was restarted in the middle of the run. The servers are trv-server processes of
// their own; on PostgreSQL, two of them behind the shipped nginx configuration. It asserts nothing.
//
// trv_server_fleet_load [--dealers N] [--period S] [--seconds S] [--upload-every K]
//                       [--slow M] [--logins L] [--sources A] [--client-processes N]
//                       [--postgres] [--tls]
//                       [--restart handover|stop-start] [--restart-after S]
//                       [--server-log FILE]

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FleetClientProcess.h"
#include "FleetClients.h"
#include "FleetOptions.h"
#include "FleetServers.h"
#include "NginxFront.h"
#include "PasswordHash.h"
#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server::bench {
namespace {

// Descriptors the server needs beside one per connection (its database connections, its
// log, its listening socket, ...): 40 in a run of 19,850 dealers; each SQLite connection
// of its pool takes two or three.
constexpr rlim_t kServerDescriptors = 128;
// Clients per client process by default, well within a limit of open files of 20,000.
constexpr int kClientsPerProcess = 10'000;

// Dealers F0 ... with the fleet's password: one hash for all, written in one transaction.
void AddDealers(Database& db, int count) {
    const std::string hash = HashPassword(kFleetPassword);
    auto lock = db.lock();
    Transaction transaction(db);
    Statement insert(db,
                     "INSERT INTO dealers (id, password_hash, account_state, credit_state) "
                     "VALUES (?1, ?2, 'active', 'ok')");
    for (int i = 0; i < count; ++i) {
        insert.bind(1, "F" + std::to_string(i)).bind(2, hash).run();
        insert.reset();
    }
    transaction.commit();
}

// Every connection takes a descriptor in the server, which inherits this process's limit of
// open files: a limit below the clients and the server's own files leaves the last dealers
// waiting for an accept that never comes, and the run would only stall. The soft limit goes
// to the hard one, and that up where this process may raise it; otherwise the run does not
// start. (Behind nginx the processes hold only nginx's connections to them.)
void RaiseFileLimit(const FleetOptions& options) {
    const auto clients = static_cast<rlim_t>(options.dealers + options.slow);
    const rlim_t wanted = options.postgres ? 0 : clients + kServerDescriptors;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        const rlimit raised{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
        throw std::runtime_error("the limit of open files is " + std::to_string(limit.rlim_max) +
                                 ", and this process may not raise it: one server holds at most " +
                                 std::to_string(limit.rlim_max - kServerDescriptors) +
                                 " connections, fewer than the " + std::to_string(clients) +
                                 " clients of this run");
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

double Percentile(std::vector<double>& values, double share) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

struct TickSummary {
    long ticks = 0;
    long failed = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double p99WithoutUpload = 0;  // of the ticks of three GETs only
    double p99WithUpload = 0;
};

// The ticks that started within [from, to).
TickSummary Summarize(const std::vector<TickRecord>& ticks, Clock::time_point from,
                      Clock::time_point to) {
    TickSummary summary;
    std::vector<double> ms;
    std::vector<double> withUpload;
    std::vector<double> withoutUpload;
    for (const TickRecord& tick : ticks) {
        if (tick.start < from || tick.start >= to) continue;
        ms.push_back(tick.ms);
        (tick.upload ? withUpload : withoutUpload).push_back(tick.ms);
        if (!tick.ok) ++summary.failed;
    }
    summary.ticks = static_cast<long>(ms.size());
    if (ms.empty()) return summary;
    summary.max = *std::max_element(ms.begin(), ms.end());
    summary.p50 = Percentile(ms, 0.50);
    summary.p99 = Percentile(ms, 0.99);
    summary.p99WithoutUpload = Percentile(withoutUpload, 0.99);
    summary.p99WithUpload = Percentile(withUpload, 0.99);
    return summary;
}

void PrintRestart(const FleetOptions& options, const Tally& tally, const RestartReport& report,
                  Clock::time_point measureStart, Clock::time_point measureEnd) {
    if (!report.error.empty()) {
        std::printf("restart failed: %s\n", report.error.c_str());
        return;
    }
    std::printf(
        "restart (%s) after %d s: new process listening after %.2f s, the old one drained and "
        "exited %d after %.2f s\n",
        options.restart == RestartMode::Handover ? "handover" : "stop-start", options.restartAfter,
        report.startSeconds, report.exitStatus, report.drainSeconds);
    const TickSummary before = Summarize(tally.ticks, measureStart, report.began);
    std::printf(
        "  before: %ld ticks, p50 %.1f ms, p99 %.1f ms (%.1f / %.1f ms without / with an "
        "upload), max %.1f ms, %ld failed\n",
        before.ticks, before.p50, before.p99, before.p99WithoutUpload, before.p99WithUpload,
        before.max, before.failed);
    const auto period = std::chrono::seconds(options.periodSeconds);
    int number = 1;
    // Whole periods only: a last piece of a period says little.
    for (auto from = report.began; from + period <= measureEnd; from += period, ++number) {
        const TickSummary after = Summarize(tally.ticks, from, from + period);
        std::printf(
            "  period %d after: %ld ticks, p50 %.1f ms, p99 %.1f ms (%.1f / %.1f ms without / with "
            "an upload), max %.1f ms, %ld failed\n",
            number, after.ticks, after.p50, after.p99, after.p99WithoutUpload, after.p99WithUpload,
            after.max, after.failed);
    }
}

struct Backend {
    std::unique_ptr<test::PostgresCluster> cluster;
    std::string target;  // the database
};

Backend MakeDatabase(const FleetOptions& options, const std::filesystem::path& folder) {
    Backend backend;
    if (options.postgres) {
        std::string why;
        backend.cluster = test::PostgresCluster::start(true, why);
        if (!backend.cluster) throw std::runtime_error("no PostgreSQL: " + why);
        backend.target = backend.cluster->createDatabase();
        PostgresDb db(backend.target);
        TrvStore::createSchema(db);
        AddDealers(db, options.dealers);
    } else {
        backend.target = (folder / "trv.db").string();
        SqliteDb db(backend.target, Database::OpenMode::Create);
        TrvStore::createSchema(db);
        AddDealers(db, options.dealers);
    }
    return backend;
}

int Run(const FleetOptions& options) {
    if (options.postgres && !options.tls) {
        throw std::runtime_error("--postgres goes through nginx: add --tls");
    }
    RaiseFileLimit(options);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("trv-fleet-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Backend backend = MakeDatabase(options, folder);
    const std::string certificate = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    if (options.tls) {
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -keyout " +
            key + " -out " + certificate + " 2>/dev/null";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("no certificate");
    }
    std::vector<std::string> serveArgs = {"--db", backend.target};
    // A restart under the whole fleet takes the checks passed before from the database; a
    // fresh process would otherwise hash every online dealer's password again.
    if (options.restart != RestartMode::None) {
        serveArgs.insert(serveArgs.end(), {"--check-key-file", (folder / "check.key").string()});
    }
    FleetServers servers(serveArgs, options.serverLog);
    std::unique_ptr<test::NginxFront> front;
    int port = 0;
    if (options.postgres) {
        // Two processes behind nginx, which speaks TLS to the dealers.
        std::vector<int> ports;
        for (int i = 0; i < 2; ++i)
            ports.push_back(servers.start({"--trusted-proxy", "127.0.0.1"}));
        front = std::make_unique<test::NginxFront>(ports, certificate, key);
        port = front->port();
    } else if (options.tls) {
        port = servers.start({"--tls-cert", certificate, "--tls-key", key});
    } else {
        port = servers.start();
    }

    const int processes =
        options.clientProcesses > 0
            ? options.clientProcesses
            : (options.dealers + options.slow + kClientsPerProcess - 1) / kClientsPerProcess;
    std::vector<std::unique_ptr<ClientProcess>> clients;
    const auto started = Clock::now();
    const std::vector<ClientShare> shares = ShareFleet(options, processes);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        clients.push_back(std::make_unique<ClientProcess>(
            options, shares[i], port, options.tls ? certificate : std::string(),
            (folder / ("clients-" + std::to_string(i) + ".txt")).string()));
    }
    for (const auto& client : clients) client->awaitLogins();
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    // One period for the ticks to spread, then the measurement.
    std::this_thread::sleep_for(std::chrono::seconds(options.periodSeconds));
    const double cpuBefore = servers.cpuSeconds();
    const auto measureStart = Clock::now();
    for (const auto& client : clients) client->startMeasuring();
    RestartReport restart;
    if (options.restart != RestartMode::None) {
        std::this_thread::sleep_until(measureStart + std::chrono::seconds(options.restartAfter));
        restart = servers.restart(options.restart);
    }
    std::this_thread::sleep_until(measureStart + std::chrono::seconds(options.seconds));
    const auto measureEnd = Clock::now();
    Tally tally;
    for (const auto& client : clients) {
        const Tally part = client->finish().tally;
        tally.ticks.insert(tally.ticks.end(), part.ticks.begin(), part.ticks.end());
        tally.requests += part.requests;
        tally.failedRequests += part.failedRequests;
        tally.uploads += part.uploads;
        tally.reconnects += part.reconnects;
        tally.loginFailures += part.loginFailures;
        if (tally.firstFailure.empty()) tally.firstFailure = part.firstFailure;
    }

    const double cpu = servers.cpuSeconds() - cpuBefore;
    const long rssKb = servers.peakRssKb();
    const TickSummary all = Summarize(tally.ticks, measureStart, measureEnd);
    std::printf(
        "%d dealers every %d s%s%s from %d addresses in %d client processes, %d slow clients: "
        "logged in after %.1f s (%ld logins failed and were repeated); over %d s %ld ticks, "
        "%ld uploads: tick p50 %.1f ms, p99 %.1f ms (%.1f ms without an upload, %.1f ms with "
        "one), max %.1f ms, %ld failed ticks (%ld of %ld requests), %ld reconnects; server CPU "
        "%.2f cores, peak RSS %.0f MB\n",
        options.dealers, options.periodSeconds,
        options.postgres ? ", PostgreSQL, 2 processes behind nginx" : ", SQLite",
        options.tls ? ", TLS" : "", options.sources, processes, options.slow, loginSeconds,
        tally.loginFailures, options.seconds, all.ticks, tally.uploads, all.p50, all.p99,
        all.p99WithoutUpload, all.p99WithUpload, all.max, all.failed, tally.failedRequests,
        tally.requests, tally.reconnects, cpu / options.seconds,
        static_cast<double>(rssKb) / 1024.0);
    if (!tally.firstFailure.empty()) std::printf("first failure: %s\n", tally.firstFailure.c_str());
    if (options.restart != RestartMode::None) {
        PrintRestart(options, tally, restart, measureStart, measureEnd);
    }
    front.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

}  // namespace
}  // namespace trv::server::bench

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    try {
        return trv::server::bench::Run(trv::server::bench::ParseFleetOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trv_server_fleet_load: %s\n", e.what());
        return 1;
    }
}
