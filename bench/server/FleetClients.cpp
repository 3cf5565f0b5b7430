#include "FleetClients.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <variant>

#include "Base64.h"
#include "ServerProcess.h"

namespace trv::server::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using Tcp = asio::ip::tcp;

const std::string kServiceAuthorization =
    "Basic " +
    EncodeBase64Lines(std::string("halvorne\\TRVUSER:") + test::ServerProcess::kServicePassword);
const std::string kOrders =
    "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[H|1\r\nL|2\r\n]]></contents>"
    "</file></orderfiles>";
// How long a dealer waits before it tries a failed login again.
constexpr std::chrono::seconds kLoginRetryPause{1};

// Opens a socket bound to source without taking a port yet: the port comes with connect,
// from the pool of ports for that source and destination. A plain bind to a port 0 would
// take a port from the one pool every program on the machine binds from.
awaitable<void> ConnectFrom(Tcp::socket& socket, const asio::ip::address& source,
                            const Tcp::endpoint& endpoint) {
    socket.open(endpoint.protocol());
    const int yes = 1;
    if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes) !=
        0) {
        throw std::runtime_error("IP_BIND_ADDRESS_NO_PORT is not available");
    }
    socket.bind(Tcp::endpoint(source, 0));
    co_await socket.async_connect(endpoint, use_awaitable);
}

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

    awaitable<void> open(const asio::ip::address& source, const Tcp::endpoint& endpoint) {
        if (auto* plain = std::get_if<beast::tcp_stream>(&stream_)) {
            co_await ConnectFrom(plain->socket(), source, endpoint);
            plain->socket().set_option(Tcp::no_delay(true));
        } else {
            auto& secure = std::get<beast::ssl_stream<beast::tcp_stream>>(stream_);
            co_await ConnectFrom(beast::get_lowest_layer(secure).socket(), source, endpoint);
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
        ++exchanges_;
        kept_ = response.keep_alive();
        co_return response.result_int();
    }

    // Whether an exchange went over it before (so the server may have closed it since).
    bool reused() const { return exchanges_ > 0; }
    // Whether the server keeps it open after its last answer.
    bool kept() const { return kept_; }

  private:
    std::variant<std::monostate, beast::tcp_stream, beast::ssl_stream<beast::tcp_stream>> stream_;
    beast::flat_buffer buffer_;
    long exchanges_ = 0;
    bool kept_ = true;
};

// A kept connection that the server closed while it waited: the request found it gone
// before any byte of an answer came.
bool ClosedBeforeAnswer(const boost::system::error_code& error) {
    return error == http::error::end_of_stream || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::ssl::error::stream_truncated;
}

http::request<http::string_body> Get(const std::string& target) {
    http::request<http::string_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, kServiceAuthorization);
    return request;
}

// A dealer's client: its connection, opened again as needed.
class DealerClient {
  public:
    DealerClient(Fleet& fleet, int index)
        : fleet_(fleet),
          source_(fleet.sources[static_cast<std::size_t>(index) % fleet.sources.size()]) {}

    // The answer's status. Throws when there is none: the connection cannot be made, or it
    // failed in the exchange; a kept connection that turns out closed is opened again once.
    awaitable<unsigned> send(http::request<http::string_body>& request) {
        for (int attempt = 0;; ++attempt) {
            if (!connection_ || !connection_->kept()) {
                if (connection_) ++fleet_.tally.reconnects;
                connection_.emplace(fleet_.io, fleet_.tls);
                co_await connection_->open(source_, fleet_.front);
            }
            const bool reused = connection_->reused();
            try {
                const unsigned status = co_await connection_->exchange(request);
                co_return status;
            } catch (const boost::system::system_error& e) {
                connection_.reset();
                if (!reused || attempt > 0 || !ClosedBeforeAnswer(e.code())) throw;
                ++fleet_.tally.reconnects;
            }
        }
    }

    void drop() { connection_.reset(); }

  private:
    Fleet& fleet_;
    asio::ip::address source_;
    std::optional<Connection> connection_;
};

awaitable<void> LogIn(Fleet& fleet, DealerClient& client, const std::string& dealer) {
    Tally& tally = fleet.tally;
    asio::steady_timer pause(fleet.io);
    while (tally.loginsInFlight >= fleet.logins) {
        boost::system::error_code cancelled;
        co_await fleet.loginSlotFreed.async_wait(asio::redirect_error(use_awaitable, cancelled));
    }
    ++tally.loginsInFlight;
    for (;;) {
        std::string failure;
        try {
            auto login =
                Get("/trv/Authenticate?DealerID=" + dealer + "&Password=" + kFleetPassword +
                    "&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=bench");
            const unsigned status = co_await client.send(login);
            if (status == 200) break;
            failure = "login answered " + std::to_string(status);
        } catch (const std::exception& e) {
            failure = std::string("login: ") + e.what();
        }
        client.drop();
        ++tally.loginFailures;
        if (tally.firstLoginFailure.empty()) tally.firstLoginFailure = failure;
        // As an agent would, not at once: a refusal or a full server is not over in an instant.
        pause.expires_after(kLoginRetryPause);
        co_await pause.async_wait(use_awaitable);
    }
    --tally.loginsInFlight;
    fleet.loginSlotFreed.cancel_one();
    if (++tally.loggedIn == fleet.dealers) fleet.loginsDone.cancel();
}

}  // namespace

std::vector<asio::ip::address> SourceAddresses(int count) {
    std::vector<asio::ip::address> sources;
    for (int i = 0; i < count; ++i) {
        sources.push_back(asio::ip::make_address_v4((127U << 24) + 2U + static_cast<unsigned>(i)));
    }
    return sources;
}

awaitable<void> Dealer(Fleet& fleet, int index) {
    const FleetOptions& options = fleet.options;
    Tally& tally = fleet.tally;
    const std::string dealer = "F" + std::to_string(index);
    DealerClient client(fleet, index);
    co_await LogIn(fleet, client, dealer);

    // Each dealer's phase in the period is its own.
    std::mt19937 random(static_cast<unsigned>(index));
    const auto period = std::chrono::seconds(options.periodSeconds);
    const long periodMs = std::chrono::duration_cast<std::chrono::milliseconds>(period).count();
    auto next = Clock::now() +
                std::chrono::milliseconds(std::uniform_int_distribution<long>(0, periodMs)(random));
    const std::string query = "?DealerID=" + dealer;
    const std::vector<std::string> targets = {
        "/trv/Acks" + query, "/trv/Files" + query,
        "/trv/OnlineStatus" + query + "&Password=" + kFleetPassword};
    asio::steady_timer timer(fleet.io);
    for (long tick = 0;; ++tick) {
        timer.expires_at(next);
        co_await timer.async_wait(use_awaitable);
        next += period;
        const bool measured = tally.measuring;
        const auto start = Clock::now();
        long requests = 0;
        long failed = 0;
        bool uploaded = false;
        std::string failure;
        try {
            for (const std::string& target : targets) {
                auto request = Get(target);
                ++requests;
                const unsigned status = co_await client.send(request);
                if (status != 200) {
                    ++failed;
                    failure =
                        target.substr(0, target.find('?')) + " answered " + std::to_string(status);
                }
            }
            if (options.uploadEvery > 0 &&
                tick % options.uploadEvery == index % options.uploadEvery) {
                auto upload = Get("/trv/Upload" + query);
                upload.method(http::verb::post);
                upload.set("Idempotency-Key", "\"" + dealer + "-" + std::to_string(tick) + "\"");
                upload.set(http::field::content_type, "text/plain; charset=utf-8");
                upload.body() = kOrders;
                upload.prepare_payload();
                ++requests;
                uploaded = true;
                const unsigned status = co_await client.send(upload);
                if (status != 200) {
                    ++failed;
                    failure = "/trv/Upload answered " + std::to_string(status);
                }
                if (measured) ++tally.uploads;
            }
        } catch (const std::exception& e) {
            client.drop();
            ++failed;
            failure = std::string("tick: ") + e.what();
        }
        if (!measured) continue;
        tally.requests += requests;
        tally.failedRequests += failed;
        if (failed > 0 && tally.firstFailure.empty()) tally.firstFailure = failure;
        tally.ticks.push_back(
            {start, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
             failed == 0, uploaded});
    }
}

awaitable<void> SlowClient(Fleet& fleet, int index) {
    const std::string head = "GET /trv/Acks?DealerID=SLOW HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    const asio::ip::address source =
        fleet.sources[static_cast<std::size_t>(index) % fleet.sources.size()];
    asio::steady_timer timer(fleet.io);
    for (;;) {
        try {
            Tcp::socket socket(fleet.io);
            co_await ConnectFrom(socket, source, fleet.front);
            for (std::size_t at = 0;; at = (at + 1) % head.size()) {
                co_await asio::async_write(socket, asio::buffer(&head[at], 1), use_awaitable);
                timer.expires_after(std::chrono::seconds(1));
                co_await timer.async_wait(use_awaitable);
            }
        } catch (const std::exception&) {
            // Closed by the server, as it should be: open another, a moment later (a
            // connection that cannot be made at all would otherwise be tried in a loop).
        }
        timer.expires_after(std::chrono::milliseconds(100));
        co_await timer.async_wait(use_awaitable);
    }
}

}  // namespace trv::server::bench
