#include "FleetRatios.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PasswordHash.h"
#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "ServerProcess.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace trv::server::bench {

namespace {

constexpr const char* kDealerPassword = "bench-dealer";
constexpr int kPollDealers = 2000;
constexpr int kClients = 16;  // well below the server's 64 workers, so none waits for one
constexpr auto kPhase = std::chrono::seconds(4);
constexpr int kUploadDealers = 32;

// The process's CPU time (user and system, all threads) from /proc, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

httplib::Client KeptClient(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
    client.set_keep_alive(true);
    // As the agent's HTTP client does: an upload's body would otherwise wait for the
    // acknowledgement of its head, which the server may delay by 40 ms.
    client.set_tcp_nodelay(true);
    client.set_read_timeout(std::chrono::seconds(60));
    return client;
}

std::string DealerName(int index) {
    return "F" + std::to_string(index);
}

// Each client walks its share of the dealers over one kept connection, each step one call of
// `step`, until the end; returns how many steps were answered 200 in all.
// At most `turns` steps each when given.
template <typename Step>
long RunClients(int clients, int dealers, Stopwatch::time_point end, const std::vector<int>& ports,
                Step step, std::optional<int> turns = std::nullopt) {
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            httplib::Client connection = KeptClient(ports[client % ports.size()]);
            long mine = 0;
            for (int turn = 0; Stopwatch::now() < end && (!turns || turn < *turns); ++turn) {
                const int dealer = (client + turn * clients) % dealers;
                if (step(connection, DealerName(dealer), turn)) ++mine;
            }
            answered += mine;
        });
    }
    for (std::thread& thread : threads) thread.join();
    return answered;
}

bool Ok(const httplib::Result& result) {
    return result && result->status == 200;
}

// The server's CPU for what the clients do in one phase, per answered step.
template <typename Step>
double CpuPerStep(const test::ServerProcess& server, Step step, long& steps) {
    const std::vector<int> ports = {server.port()};
    // A first round over every dealer fills the password cache, as a running server's has
    // long been filled.
    RunClients(kClients, kPollDealers, Stopwatch::time_point::max(), ports, step,
               (kPollDealers + kClients - 1) / kClients);
    const double before = ProcessCpuSeconds(server.pid());
    steps = RunClients(kClients, kPollDealers, Stopwatch::now() + kPhase, ports, step);
    return (ProcessCpuSeconds(server.pid()) - before) / static_cast<double>(steps);
}

double FullHashSeconds() {
    const std::string stored = HashPassword(kDealerPassword);
    constexpr int kHashes = 20;
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kHashes; ++i) VerifyPassword(kDealerPassword, stored);
    return (ThreadCpuSeconds() - start) / kHashes;
}

void AddPollDealers(const fs::path& database) {
    SqliteDb db(database.string(), Database::OpenMode::Create);
    TrvStore::createSchema(db);
    TrvStore store(db, 600);
    store.addDealer(DealerName(0), kDealerPassword, AccountState::Active, CreditState::Ok);
    // The others share the first one's stored hash, which spares thousands of slow hashes
    // here and costs the server exactly as much.
    auto lock = db.lock();
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kPollDealers - 1) +
               ") INSERT INTO dealers (id, password_hash, account_state, credit_state) "
               "SELECT 'F' || i, password_hash, 'active', 'ok' FROM n, dealers WHERE id = 'F0'");
}

void PollFigures(const fs::path& folder) {
    const fs::path database = folder / "fleet.db";
    AddPollDealers(database);
    test::ServerProcess server(TRV_SERVER_BINARY, {"--db", database.string()});
    const std::string password = std::string("&Password=") + kDealerPassword;

    long polls = 0;
    const double pollCpu = CpuPerStep(
        server,
        [&](httplib::Client& client, const std::string& dealer, int) {
            return Ok(client.Get("/trv/OnlineStatus?DealerID=" + dealer + password));
        },
        polls);
    const double hash = FullHashSeconds();
    std::cout << "authenticated poll (online status): " << polls << " answered, " << pollCpu * 1e6
              << " us of server CPU each; one full password hash: " << hash * 1e3 << " ms\n";
    std::cout << "  ratio poll CPU / full hash: " << std::setprecision(3) << pollCpu / hash
              << " (limit 0.05)\n"
              << std::setprecision(6);

    long ticks = 0;
    const double tickCpu = CpuPerStep(
        server,
        [&](httplib::Client& client, const std::string& dealer, int) {
            const std::string query = "?DealerID=" + dealer;
            return Ok(client.Get("/trv/Acks" + query)) && Ok(client.Get("/trv/Files" + query)) &&
                   Ok(client.Get("/trv/OnlineStatus" + query + password));
        },
        ticks);
    std::cout << "poll tick (acknowledgement list, download list, online status over a kept "
                 "connection): "
              << ticks << " answered, " << tickCpu * 1e6 << " us of server CPU each\n";
}

// Uploads per second from kClients agents, each upload one small order with its own key.
double UploadsPerSecond(const std::vector<const test::ServerProcess*>& servers) {
    const std::string body =
        "<orderfiles><file><name>ORDER.TXT</name><contents>1 x part 4711</contents></file>"
        "</orderfiles>";
    static std::atomic<long> sequence{0};
    std::vector<int> ports;
    double cpuBefore = 0;
    for (const test::ServerProcess* server : servers) {
        ports.push_back(server->port());
        cpuBefore += ProcessCpuSeconds(server->pid());
    }
    const auto start = Stopwatch::now();
    const long uploads =
        RunClients(kClients * 2, kUploadDealers, start + kPhase, ports,
                   [&](httplib::Client& client, const std::string& dealer, int) {
                       const httplib::Headers headers = {
                           {"Idempotency-Key", "\"" + std::to_string(sequence++) + "\""}};
                       return Ok(client.Post("/trv/Upload?DealerID=" + dealer, headers, body,
                                             "text/xml; charset=utf-8"));
                   });
    double cpu = -cpuBefore;
    for (const test::ServerProcess* server : servers) cpu += ProcessCpuSeconds(server->pid());
    std::cout << "  " << servers.size() << " process(es): " << uploads << " uploads";
    if (uploads > 0) {
        std::cout << ", " << cpu / static_cast<double>(uploads) * 1e6 << " us of server CPU each";
    }
    std::cout << "\n";
    return static_cast<double>(uploads) / std::chrono::duration<double>(kPhase).count();
}

// Two server processes against one, on a cluster that flushes each commit to disk (as in use)
// or one that does not. The first is bound by the disk's flushes as soon as they are the
// slowest part; the second shows what the server processes themselves add.
void UploadFigures(bool durable) {
    const char* kind = durable ? "durable" : "fsync off";
    std::string why;
    const std::unique_ptr<test::PostgresCluster> cluster =
        test::PostgresCluster::start(durable, why);
    if (!cluster) {
        std::cout << "uploads on PostgreSQL (" << kind << "): not measured, " << why << "\n";
        return;
    }
    const std::string uri = cluster->createDatabase();
    {
        PostgresDb db(uri);
        TrvStore::createSchema(db);
        TrvStore store(db, 600);
        // Logged in from where the clients come, as an agent is before it sends: an upload
        // needs the dealer's session.
        for (int i = 0; i < kUploadDealers; ++i) {
            store.addDealer(DealerName(i), kDealerPassword, AccountState::Active, CreditState::Ok);
            store.recordLogin(DealerName(i), {}, "127.0.0.1");
        }
    }
    std::cout << "uploads on PostgreSQL (" << kind << ") from " << kClients * 2 << " agents:\n";
    double one = 0;
    {
        test::ServerProcess server(TRV_SERVER_BINARY, {"--db", uri});
        one = UploadsPerSecond({&server});
    }
    double two = 0;
    {
        test::ServerProcess first(TRV_SERVER_BINARY, {"--db", uri});
        test::ServerProcess second(TRV_SERVER_BINARY, {"--db", uri});
        two = UploadsPerSecond({&first, &second});
    }
    std::cout << "  " << std::fixed << std::setprecision(0) << one << "/s with one server process, "
              << two << "/s with two; ratio two / one: " << std::setprecision(2) << two / one
              << " (at least 1.8)\n"
              << std::defaultfloat << std::setprecision(6);
}

}  // namespace

void PrintFleetRatios(const fs::path& folder) {
    PollFigures(folder);
    PrintUploadRatios();
}

void PrintUploadRatios() {
    UploadFigures(false);
    UploadFigures(true);
}

}  // namespace trv::server::bench
