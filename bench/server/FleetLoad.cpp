// A fleet of dealers against trv-server, as they poll in the field: N dealers, each on a kept
// connection of its own, log in once and then tick the three GETs of a poll (acknowledgement
// list, download list, online status) every P seconds at a random phase, with an upload every
// few ticks; optionally M slow clients beside them that trickle a request head. Everything on
// the client side is event-driven (Asio, one thread), so tens of thousands of dealers fit in
// one process. It reports the tick latency (p50, p99, max), the failures, the servers' CPU
// and peak memory. The servers are trv-server processes of their own; on PostgreSQL, two of
// them behind the shipped nginx configuration. It asserts nothing.
//
// trv_server_fleet_load [--dealers N] [--period S] [--seconds S] [--upload-every K]
//                       [--slow M] [--postgres] [--tls]

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Base64.h"
#include "NginxFront.h"
#include "PasswordHash.h"
#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "ServerProcess.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

struct Options {
    int dealers = 1000;
    int periodSeconds = 30;
    int seconds = 90;  // of ticking, after every dealer has logged in
    int uploadEvery = 10;
    int slow = 0;
    // Logins in flight at once: a fleet comes online over time, not in one instant, and each
    // first login costs a full password hash.
    int logins = 16;
    bool postgres = false;
    bool tls = false;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto number = [&] { return i + 1 < argc ? std::stoi(argv[++i]) : 0; };
        if (name == "--dealers")
            options.dealers = number();
        else if (name == "--period")
            options.periodSeconds = number();
        else if (name == "--seconds")
            options.seconds = number();
        else if (name == "--upload-every")
            options.uploadEvery = number();
        else if (name == "--slow")
            options.slow = number();
        else if (name == "--logins")
            options.logins = number();
        else if (name == "--postgres")
            options.postgres = true;
        else if (name == "--tls")
            options.tls = true;
        else
            throw std::runtime_error("unknown option " + name);
    }
    return options;
}

const std::string kServiceAuthorization =
    "Basic " +
    EncodeBase64Lines(std::string("halvorne\\TRVUSER:") + test::ServerProcess::kServicePassword);
const std::string kOrders =
    "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[H|1\r\nL|2\r\n]]></contents>"
    "</file></orderfiles>";

// What the run measured, filled by the clients on the one I/O thread.
struct Tally {
    std::vector<double> tickMs;
    long ticks = 0;
    long failures = 0;
    long loginFailures = 0;
    long uploads = 0;
    int loginsInFlight = 0;
    int loggedIn = 0;
    bool measuring = false;
    std::string firstFailure;
    void fail(const std::string& what) {
        ++failures;
        if (firstFailure.empty()) firstFailure = what;
    }
};

// A plain or TLS stream to the front the dealers talk to.
class Connection {
  public:
    Connection(asio::io_context& io, asio::ssl::context* tls) {
        if (tls) {
            stream_.emplace<beast::ssl_stream<beast::tcp_stream>>(io, *tls);
        } else {
            stream_.emplace<beast::tcp_stream>(io);
        }
    }

    awaitable<void> open(const asio::ip::tcp::endpoint& endpoint) {
        if (auto* plain = std::get_if<beast::tcp_stream>(&stream_)) {
            co_await plain->async_connect(endpoint, use_awaitable);
            plain->socket().set_option(asio::ip::tcp::no_delay(true));
        } else {
            auto& secure = std::get<beast::ssl_stream<beast::tcp_stream>>(stream_);
            co_await beast::get_lowest_layer(secure).async_connect(endpoint, use_awaitable);
            co_await secure.async_handshake(asio::ssl::stream_base::client, use_awaitable);
        }
    }

    // One exchange on the kept connection; the answer's status.
    awaitable<unsigned> exchange(http::request<http::string_body>& request) {
        http::response<http::string_body> response;
        if (auto* plain = std::get_if<beast::tcp_stream>(&stream_)) {
            plain->expires_after(std::chrono::seconds(30));
            co_await http::async_write(*plain, request, use_awaitable);
            co_await http::async_read(*plain, buffer_, response, use_awaitable);
        } else {
            auto& secure = std::get<beast::ssl_stream<beast::tcp_stream>>(stream_);
            beast::get_lowest_layer(secure).expires_after(std::chrono::seconds(30));
            co_await http::async_write(secure, request, use_awaitable);
            co_await http::async_read(secure, buffer_, response, use_awaitable);
        }
        co_return response.result_int();
    }

  private:
    std::variant<std::monostate, beast::tcp_stream, beast::ssl_stream<beast::tcp_stream>> stream_;
    beast::flat_buffer buffer_;
};

http::request<http::string_body> Get(const std::string& target) {
    http::request<http::string_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, kServiceAuthorization);
    return request;
}

awaitable<void> Dealer(asio::io_context& io, asio::ssl::context* tls,
                       asio::ip::tcp::endpoint endpoint, const Options& options, int index,
                       Tally& tally, asio::steady_timer& loginsDone,
                       asio::steady_timer& loginSlotFreed) {
    const std::string dealer = "F" + std::to_string(index);
    std::mt19937 random(static_cast<unsigned>(index));
    asio::steady_timer timer(io);
    std::optional<Connection> connection;
    auto reopen = [&]() -> awaitable<void> {
        connection.emplace(io, tls);
        co_await connection->open(endpoint);
    };
    while (tally.loginsInFlight >= options.logins) {
        boost::system::error_code cancelled;
        co_await loginSlotFreed.async_wait(asio::redirect_error(use_awaitable, cancelled));
    }
    ++tally.loginsInFlight;
    bool loggedIn = false;
    while (!loggedIn) {
        try {
            co_await reopen();
            auto login = Get("/trv/Authenticate?DealerID=" + dealer +
                             "&Password=pw&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=bench");
            loggedIn = co_await connection->exchange(login) == 200;
            if (!loggedIn) ++tally.loginFailures;
        } catch (const std::exception&) {
            ++tally.loginFailures;
        }
    }
    --tally.loginsInFlight;
    loginSlotFreed.cancel_one();
    if (++tally.loggedIn == options.dealers) loginsDone.cancel();
    // Each dealer's phase in the period is its own.
    const auto period = std::chrono::seconds(options.periodSeconds);
    auto next =
        Clock::now() +
        std::chrono::milliseconds(std::uniform_int_distribution<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(period).count())(random));
    const std::string query = "?DealerID=" + dealer;
    for (long tick = 0;; ++tick) {
        timer.expires_at(next);
        co_await timer.async_wait(use_awaitable);
        next += period;
        const auto start = Clock::now();
        try {
            if (!connection) co_await reopen();
            bool ok = true;
            for (const std::string& target : {"/trv/Acks" + query, "/trv/Files" + query,
                                              "/trv/OnlineStatus" + query + "&Password=pw"}) {
                auto request = Get(target);
                ok = ok && co_await connection->exchange(request) == 200;
            }
            if (options.uploadEvery > 0 &&
                tick % options.uploadEvery == index % options.uploadEvery) {
                auto upload = Get("/trv/Upload" + query);
                upload.method(http::verb::post);
                upload.set("Idempotency-Key", "\"" + dealer + "-" + std::to_string(tick) + "\"");
                upload.set(http::field::content_type, "text/plain; charset=utf-8");
                upload.body() = kOrders;
                upload.prepare_payload();
                ok = ok && co_await connection->exchange(upload) == 200;
                if (tally.measuring) ++tally.uploads;
            }
            if (!tally.measuring) continue;
            ++tally.ticks;
            if (!ok) tally.fail("an answer other than 200");
            tally.tickMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } catch (const std::exception& e) {
            connection.reset();
            if (tally.measuring) tally.fail(std::string("tick: ") + e.what());
        }
    }
}

// A client that sends a request head one byte a second and never finishes it; when the
// server closes the connection, it starts again.
awaitable<void> SlowClient(asio::io_context& io, asio::ip::tcp::endpoint endpoint) {
    const std::string head = "GET /trv/Acks?DealerID=SLOW HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    asio::steady_timer timer(io);
    for (;;) {
        try {
            asio::ip::tcp::socket socket(io);
            co_await socket.async_connect(endpoint, use_awaitable);
            for (std::size_t at = 0;; at = (at + 1) % head.size()) {
                co_await asio::async_write(socket, asio::buffer(&head[at], 1), use_awaitable);
                timer.expires_after(std::chrono::seconds(1));
                co_await timer.async_wait(use_awaitable);
            }
        } catch (const std::exception&) {
            // Closed by the server, as it should be: open another.
        }
    }
}

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14 || number == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Dealers F0 ... with the password "pw": one hash for all, written in one transaction.
void AddDealers(Database& db, int count) {
    const std::string hash = HashPassword("pw");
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

double Percentile(std::vector<double>& values, double share) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

int Run(const Options& options) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("trv-fleet-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::unique_ptr<test::PostgresCluster> cluster;
    std::string target;
    if (options.postgres) {
        std::string why;
        cluster = test::PostgresCluster::start(true, why);
        if (!cluster) throw std::runtime_error("no PostgreSQL: " + why);
        target = cluster->createDatabase();
        PostgresDb db(target);
        TrvStore::createSchema(db);
        AddDealers(db, options.dealers);
    } else {
        target = (folder / "trv.db").string();
        SqliteDb db(target, Database::OpenMode::Create);
        TrvStore::createSchema(db);
        AddDealers(db, options.dealers);
    }
    const std::string certificate = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    if (options.tls) {
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -keyout " +
            key + " -out " + certificate + " 2>/dev/null";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("no certificate");
    }
    std::vector<std::unique_ptr<test::ServerProcess>> servers;
    std::unique_ptr<test::NginxFront> front;
    int port = 0;
    if (options.postgres) {
        // Two processes behind nginx, which speaks TLS to the dealers.
        if (!options.tls) throw std::runtime_error("--postgres goes through nginx: add --tls");
        std::vector<int> ports;
        for (int i = 0; i < 2; ++i) {
            servers.push_back(std::make_unique<test::ServerProcess>(
                TRV_SERVER_BINARY,
                std::vector<std::string>{"--db", target, "--trusted-proxy", "127.0.0.1"}));
            ports.push_back(servers.back()->port());
        }
        front = std::make_unique<test::NginxFront>(ports, certificate, key);
        port = front->port();
    } else {
        std::vector<std::string> args = {"--db", target};
        if (options.tls) args.insert(args.end(), {"--tls-cert", certificate, "--tls-key", key});
        servers.push_back(std::make_unique<test::ServerProcess>(TRV_SERVER_BINARY, args));
        port = servers.back()->port();
    }

    asio::io_context io(1);
    std::optional<asio::ssl::context> tls;
    if (options.tls) {
        tls.emplace(asio::ssl::context::tls_client);
        tls->load_verify_file(certificate);
        tls->set_verify_mode(asio::ssl::verify_peer);
    }
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(port));
    Tally tally;
    asio::steady_timer loginsDone(io, Clock::time_point::max());
    asio::steady_timer loginSlotFreed(io, Clock::time_point::max());
    const auto started = Clock::now();
    for (int i = 0; i < options.dealers; ++i) {
        asio::co_spawn(io,
                       Dealer(io, tls ? &*tls : nullptr, endpoint, options, i, tally, loginsDone,
                              loginSlotFreed),
                       asio::detached);
    }
    for (int i = 0; i < options.slow; ++i)
        asio::co_spawn(io, SlowClient(io, endpoint), asio::detached);

    double loginSeconds = 0;
    double cpuBefore = 0;
    asio::steady_timer end(io);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            try {
                co_await loginsDone.async_wait(use_awaitable);
            } catch (const boost::system::system_error&) {
                // cancelled: every dealer is logged in
            }
            loginSeconds = std::chrono::duration<double>(Clock::now() - started).count();
            // One period for the ticks to spread, then the measurement.
            end.expires_after(std::chrono::seconds(options.periodSeconds));
            co_await end.async_wait(use_awaitable);
            for (const auto& server : servers) cpuBefore += ProcessCpuSeconds(server->pid());
            tally.measuring = true;
            end.expires_after(std::chrono::seconds(options.seconds));
            co_await end.async_wait(use_awaitable);
            io.stop();
        },
        asio::detached);
    io.run();

    double cpu = -cpuBefore;
    long rssKb = 0;
    for (const auto& server : servers) {
        cpu += ProcessCpuSeconds(server->pid());
        rssKb += PeakRssKb(server->pid());
    }
    const double p50 = Percentile(tally.tickMs, 0.50);
    const double p99 = Percentile(tally.tickMs, 0.99);
    const double max =
        tally.tickMs.empty() ? 0 : *std::max_element(tally.tickMs.begin(), tally.tickMs.end());
    std::printf(
        "%d dealers every %d s%s%s%s, %d slow clients: logged in after %.1f s (%ld logins "
        "failed and were repeated); over %d s %ld ticks, %ld uploads: tick p50 %.1f ms, p99 "
        "%.1f ms, max %.1f ms, %ld failures; server CPU %.2f cores, peak RSS %.0f MB\n",
        options.dealers, options.periodSeconds,
        options.postgres ? ", PostgreSQL, 2 processes behind nginx" : ", SQLite",
        options.tls ? ", TLS" : "", "", options.slow, loginSeconds, tally.loginFailures,
        options.seconds, tally.ticks, tally.uploads, p50, p99, max, tally.failures,
        cpu / options.seconds, static_cast<double>(rssKb) / 1024.0);
    if (!tally.firstFailure.empty()) std::printf("first failure: %s\n", tally.firstFailure.c_str());
    servers.clear();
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
        return trv::server::bench::Run(trv::server::bench::ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trv_server_fleet_load: %s\n", e.what());
        return 1;
    }
}
