// How the server holds up against the clients that stalled it: agents polling while fifty
// connections trickle the head of a request, and a dealer with 1.5 million acknowledgements
// queued. It runs the server in this process on 127.0.0.1 with a database in a temporary
// folder and prints its figures; it asserts nothing. Then the figures for a fleet of dealers
// (see FleetRatios.h).

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FleetRatios.h"
#include "HttpService.h"
#include "ServerRunner.h"
#include "SqliteDb.h"
#include "TricklingClients.h"
#include "TrvStore.h"
#include "UploadMemory.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

constexpr const char* kServiceUser = "halvorne\\TRVUSER";
constexpr const char* kServicePassword = "bench-service";
constexpr const char* kDealerPassword = "bench-dealer";
// One agent per dealer, D0 to D7. Together with the slow connections that makes 58, fewer than the
// 64 workers FleetRatios.cpp speaks of, so polling should still find a free one.
constexpr int kAgents = 8;
constexpr int kSlowClients = 50;
// Shorter than the deadline for a request head, so every slow connection stays open (and
// holds its worker) for the whole phase.
constexpr auto kPollingPhase = std::chrono::seconds(8);
// At most seven digits, to fit the %07d in the names LongQueue generates.
constexpr int kQueuedAcks = 1'500'000;

double Seconds(Stopwatch::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Keep-alive stays off, httplib's default, so the measured times include a new connection for each
// request, unlike those of KeptClient in FleetRatios.cpp. The long read timeout lets a slow answer
// be measured instead of counted as a failure.
httplib::Client AgentClient(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_basic_auth(kServiceUser, kServicePassword);
    client.set_read_timeout(std::chrono::seconds(600));
    return client;
}

// Times of answered requests only; a failed one adds to the count and leaves no time, so failures
// do not distort the percentiles.
struct Latencies {
    std::vector<double> seconds;
    int failures = 0;

    // Sorts the samples in place, so their order of arrival is lost.
    void print(const std::string& what) {
        std::sort(seconds.begin(), seconds.end());
        // Must return here: size() - 1 would wrap around and back() has no element to give.
        if (seconds.empty()) {
            std::cout << what << ": no answer, " << failures << " failed\n";
            return;
        }
        // Picks a sample by rank without interpolating. With 50 samples the median is index 25 and
        // the 99th percentile index 49, which is also the slowest; the two differ only above 100
        // samples. The min keeps a share of 1 in range.
        auto at = [this](double share) {
            return seconds[std::min(seconds.size() - 1,
                                    static_cast<std::size_t>(share * seconds.size()))];
        };
        std::cout << what << ": " << seconds.size() << " answered, " << failures
                  << " failed; median " << at(0.5) * 1000 << " ms, 99th percentile "
                  << at(0.99) * 1000 << " ms, slowest " << seconds.back() * 1000 << " ms\n";
    }
};

// The position is the exchange's index: PollUntil passes the same 0 to 4 to timed, so a new or
// moved entry must change in both places.
constexpr const char* kExchanges[] = {"acknowledgement list", "purge", "download list", "marking",
                                      "online status"};
constexpr std::size_t kExchangeCount = std::size(kExchanges);
using ExchangeLatencies = std::array<Latencies, kExchangeCount>;

// One agent's polling tick, over and over: acknowledgement list and purge, download list
// and marking, online status.
ExchangeLatencies PollUntil(int port, const std::string& dealer, Stopwatch::time_point end) {
    httplib::Client client = AgentClient(port);
    ExchangeLatencies latencies;
    // Anything but a 200 is a failure, whether the connection broke or the server refused.
    auto timed = [&](std::size_t exchange, auto request) {
        const auto start = Stopwatch::now();
        const httplib::Result result = request();
        if (result && result->status == 200) {
            latencies[exchange].seconds.push_back(Seconds(Stopwatch::now() - start));
        } else {
            ++latencies[exchange].failures;
        }
    };
    const std::string query = "?DealerID=" + dealer;
    // The clock is checked only between ticks, so a tick begun just before the end still runs all
    // five requests.
    while (Stopwatch::now() < end) {
        timed(0, [&] { return client.Get("/trv/Acks" + query); });
        // Names the one acknowledgement queued for this dealer before the phase; later ticks send
        // the same name again.
        timed(1, [&] { return client.Post("/trv/PurgeAcks" + query, "A.ACK\r\n", "text/plain"); });
        timed(2, [&] { return client.Get("/trv/Files" + query); });
        timed(3, [&] { return client.Post("/trv/MarkDownloads" + query, "", "text/plain"); });
        timed(4, [&] {
            return client.Get("/trv/OnlineStatus" + query + "&Password=" + kDealerPassword);
        });
    }
    return latencies;
}

void AgentsBesideSlowClients(trv::server::TrvStore& store, int port) {
    for (int i = 0; i < kAgents; ++i) {
        store.queueAck("D" + std::to_string(i), "A.ACK", "an acknowledgement");
    }
    // Lives until the function returns, so the trickling covers the whole polling phase. It is
    // created before the end time is computed, which keeps its setup out of the phase.
    trv::server::test::TricklingClients slow(port, kSlowClients, std::chrono::seconds(1));
    const auto end = Stopwatch::now() + kPollingPhase;
    // Sized before the threads start: each agent writes only its own element, so no lock is
    // needed, and the results are read after the joins.
    std::vector<ExchangeLatencies> results(kAgents);
    std::vector<std::thread> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.emplace_back([&, i] { results[i] = PollUntil(port, "D" + std::to_string(i), end); });
    }
    for (std::thread& agent : agents) agent.join();
    std::cout << kAgents << " agents polling beside " << kSlowClients
              << " trickling connections:\n";
    for (std::size_t exchange = 0; exchange < kExchangeCount; ++exchange) {
        // The agents' raw times are pooled before ranking, since percentiles taken per agent could
        // not be combined into one for all.
        Latencies all;
        for (const ExchangeLatencies& result : results) {
            all.seconds.insert(all.seconds.end(), result[exchange].seconds.begin(),
                               result[exchange].seconds.end());
            all.failures += result[exchange].failures;
        }
        all.print(std::string("  ") + kExchanges[exchange]);
    }
}

// Measures listing and purging one dealer's huge queue, and how long a second client waits for
// dealer D0's list in the meantime.
void LongQueue(trv::server::SqliteDb& db, trv::server::TrvStore& store, int port) {
    store.addDealer("BIG", kDealerPassword, trv::server::AccountState::Active,
                    trv::server::CreditState::Ok);
    auto start = Stopwatch::now();
    {
        // Held for this block only: the server runs in this process on the same db and needs it
        // for the requests below.
        auto lock = db.lock();
        // One statement generates the rows inside SQLite, from A0000001.ACK to A1500000.ACK,
        // instead of a million and more separate calls to queueAck.
        db.execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kQueuedAcks) +
            ") INSERT INTO acks (dealer_id, name, contents, queued_at) "
            "SELECT 'BIG', printf('A%07d.ACK', i), 'Order ' || i || ' received, 12 lines.', 0 "
            "FROM n");
    }
    std::cout << "queued " << kQueuedAcks << " acknowledgements in "
              << Seconds(Stopwatch::now() - start) << " s\n";

    httplib::Client client = AgentClient(port);
    // Another dealer's request while the long queue is served and purged.
    std::atomic<bool> busy{true};
    // Written by the other thread alone until the join, then printed by this one.
    Latencies others;
    std::thread other([&] {
        httplib::Client neighbour = AgentClient(port);
        while (busy) {
            const auto begin = Stopwatch::now();
            // Any answer counts here, whatever its status; only a request without a response is a
            // failure.
            if (neighbour.Get("/trv/Acks?DealerID=D0")) {
                others.seconds.push_back(Seconds(Stopwatch::now() - begin));
            } else {
                ++others.failures;
            }
        }
    });
    // The second round lists what the first purge left, so its size shows whether one answer
    // carried the whole queue.
    for (int round = 1; round <= 2; ++round) {
        start = Stopwatch::now();
        const httplib::Result list = client.Get("/trv/Acks?DealerID=BIG");
        const double listSeconds = Seconds(Stopwatch::now() - start);
        std::string names;
        // A failed list gives an empty body, hence no names, and the purge is then sent with an
        // empty body.
        const std::string& body = list ? list->body : std::string();
        for (std::size_t at = body.find("<name>"); at != std::string::npos;
             at = body.find("<name>", at)) {
            // Skips the 6 characters of "<name>" and takes the text up to the next "<":
            // "<name>A0000001.ACK</name>" adds A0000001.ACK and a line end. Entities are not
            // decoded, which these generated names do not need.
            at += 6;
            names += body.substr(at, body.find('<', at) - at) + "\r\n";
        }
        // Restarted after the names are collected, so that work is not charged to the purge.
        start = Stopwatch::now();
        const httplib::Result purge = client.Post("/trv/PurgeAcks?DealerID=BIG", names, "");
        std::cout << "list answer " << round << " of the long queue: " << body.size()
                  << " bytes in " << listSeconds * 1000 << " ms; purge: \""
                  << (purge ? purge->body : "failed") << "\" in "
                  << Seconds(Stopwatch::now() - start) * 1000 << " ms\n";
    }
    // The neighbour finishes its current request before it sees this; the join must come before
    // its times are read.
    busy = false;
    other.join();
    others.print("another dealer's acknowledgement list meanwhile");
}

}  // namespace

// With the argument "upload-memory", only the upload's memory is measured; with
// "upload-ratio", only the uploads per second of one and two processes on PostgreSQL.
int main(int argc, char** argv) {
    const fs::path folder = fs::temp_directory_path() / "trv-server-bench";
    // Clears what an interrupted run may have left, so the databases start empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (argc > 1 && std::string(argv[1]) == "upload-memory") {
        trv::server::bench::PrintUploadMemory(folder);
        fs::remove_all(folder);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "upload-ratio") {
        trv::server::bench::PrintUploadRatios();
        fs::remove_all(folder);
        return 0;
    }
    {
        // Declaration order matters in this block: the store uses db, the service the store and
        // the runner the service, and they are destroyed in reverse.
        trv::server::SqliteDb db((folder / "trv.db").string(),
                                 trv::server::Database::OpenMode::Create);
        trv::server::TrvStore::createSchema(db);
        trv::server::TrvStore store(db, 600);
        for (int i = 0; i < kAgents; ++i) {
            store.addDealer("D" + std::to_string(i), kDealerPassword,
                            trv::server::AccountState::Active, trv::server::CreditState::Ok);
        }
        trv::server::ServiceSettings settings;
        // The same password AgentClient sends.
        settings.servicePasswords = {kServicePassword};
        trv::server::HttpService service(store, settings, [](const std::string&) {});
        // Port 0 leaves the choice of a free port to the system; the real one is asked for after
        // start().
        trv::server::ServerRunner runner(service, "127.0.0.1", 0);
        runner.start();

        // Runs before LongQueue so that the agents are timed on a small database, without the long
        // queue in it.
        AgentsBesideSlowClients(store, runner.port());
        LongQueue(db, store, runner.port());
        runner.stop();
    }
    // The server in this process is stopped and its database closed by now, so neither competes
    // with the measurements that follow.
    trv::server::bench::PrintUploadMemory(folder);
    trv::server::bench::PrintFleetRatios(folder);
    fs::remove_all(folder);
    return 0;
}
