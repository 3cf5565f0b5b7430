#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientAddress.h"
#include "HttpService.h"
#include "RawConnection.h"
#include "ServerRunner.h"
#include "TestCertificate.h"
#include "TestDatabase.h"
#include "TricklingClients.h"

namespace trv::server {
namespace {

using std::chrono::milliseconds;

// "halvorne\TRVUSER:svc", as the agent sends it.
constexpr const char* kAccount = "Authorization: Basic aGFsdm9ybmVcVFJWVVNFUjpzdmM=\r\n";
constexpr const char* kDocument =
    "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file></orderfiles>";

std::string Upload(const std::string& headers, const std::string& body = "") {
    return "POST /trv/Upload?DealerID=D100 HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n" + body;
}

std::string Chunked(const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
}

class TransportTest : public ::testing::Test {
  protected:
    TransportTest() {
        store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        store.recordLogin("D100", {}, "127.0.0.1");
    }

    void start(ConnectionLimits limits, const TlsFiles& tls = {}, TrustedProxies proxies = {}) {
        runner.reset();
        service.reset();
        ServiceSettings settings;
        settings.servicePasswords = {"svc"};
        service = std::make_unique<HttpService>(store, settings, [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
            logGrew.notify_all();
        });
        runner = std::make_unique<ServerRunner>(*service, "127.0.0.1", 0, limits, tls, proxies);
        runner->start();
    }

    // The first log line that holds text, waiting for it to be written.
    std::optional<std::string> logLineWith(const std::string& text) {
        std::unique_lock lock(logMutex);
        std::optional<std::string> found;
        logGrew.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const std::string& line : log) {
                if (line.find(text) != std::string::npos) found = line;
            }
            return found.has_value();
        });
        return found;
    }

    test::TestDatabase database;
    TrvStore store{database.db(), 600};
    std::mutex logMutex;
    std::condition_variable logGrew;
    std::vector<std::string> log;
    std::unique_ptr<HttpService> service;
    std::unique_ptr<ServerRunner> runner;
};

// Each request is refused on what it has sent so far (the test never sends more), and its
// connection is closed, so nothing left in it can run as a request.
TEST_F(TransportTest, EveryLimitAndFramingFaultIsRefusedAndClosesTheConnection) {
    ConnectionLimits limits;
    limits.headBytes = 2048;
    limits.headLines = 20;
    limits.bodyBytes = 4096;
    limits.bodyBytesWithoutAccount = 512;
    limits.bodyMemoryBudget = 3000;
    start(limits);
    std::string manyLines;
    for (int i = 0; i < 25; ++i) manyLines += "X-Line-" + std::to_string(i) + ": 1\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"header lines", Upload(kAccount + manyLines), 431},
        {"head size", Upload(kAccount + ("X-Big: " + std::string(3000, 'a') + "\r\n")), 431},
        {"declared body", Upload(std::string(kAccount) + "Content-Length: 5000\r\n"), 413},
        {"chunked body",
         Upload(std::string(kAccount) + "Transfer-Encoding: chunked\r\n",
                "2000\r\n" + std::string(100, 'a')),
         413},
        {"body without the account", Upload("Content-Length: 100\r\n"), 401},
        {"chunked body without the account", Upload("Transfer-Encoding: chunked\r\n", "10\r\n"),
         401},
        {"browser form", "POST /trv/App HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n", 413},
        {"memory budget", Upload(std::string(kAccount) + "Content-Length: 3500\r\n"), 503},
        {"two lengths",
         Upload(std::string(kAccount) + "Content-Length: 5\r\nContent-Length: 6\r\n", "12345"),
         400},
        {"length and chunked",
         Upload(std::string(kAccount) + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
                "12345"),
         400},
        {"unknown coding", Upload(std::string(kAccount) + "Transfer-Encoding: gzip\r\n", "12345"),
         400},
        {"chunked twice",
         Upload(std::string(kAccount) + "Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n"),
         400},
        {"bad request line", "GET /trv/Acks HTTP/1.1 extra\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        test::RawConnection connection(runner->port());
        ASSERT_TRUE(connection.send(c.request)) << c.what;
        const auto answer = connection.readAnswer();
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_TRUE(connection.closedByServer()) << c.what;
    }
    EXPECT_TRUE(store.listOrders(std::nullopt).empty());

    // Within the limits, both framings are taken.
    const std::string framings[] = {
        "Content-Length: " + std::to_string(std::strlen(kDocument)) + "\r\n\r\n" + kDocument,
        "Transfer-Encoding: chunked\r\n\r\n" + Chunked(kDocument)};
    for (const std::string& framing : framings) {
        test::RawConnection connection(runner->port());
        ASSERT_TRUE(connection.send("POST /trv/Upload?DealerID=D100 HTTP/1.1\r\nHost: t\r\n" +
                                    std::string(kAccount) + framing));
        const auto answer = connection.readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "1 order file(s) received.") << framing;
    }
}

TEST_F(TransportTest, BytesAfterARefusedRequestNeverRunAsARequest) {
    start({});
    test::RawConnection connection(runner->port());
    const std::string smuggled =
        "GET /trv/DownloadComplete?DealerID=D100 HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_TRUE(connection.send(
        Upload(std::string(kAccount) + "Transfer-Encoding: identity\r\n", smuggled)));
    const auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_FALSE(connection.readAnswer(milliseconds(500))) << "the smuggled request ran";
    EXPECT_TRUE(connection.closedByServer());
}

// A kept connection outlives the read and head limits between requests, and goes once it
// has been idle for its own limit (90 s by default: an agent polls every 30 s).
TEST_F(TransportTest, AKeptConnectionWaitsForItsIdleLimitNotTheReadLimits) {
    EXPECT_GE(ConnectionLimits{}.keepAliveIdle, std::chrono::seconds(75));
    ConnectionLimits limits;
    limits.requestHead = milliseconds(200);
    limits.readIdle = milliseconds(200);
    limits.keepAliveIdle = milliseconds(1500);
    start(limits);
    test::RawConnection connection(runner->port());
    const std::string request =
        "GET /trv/DownloadComplete?DealerID=D100 HTTP/1.1\r\nHost: t\r\n\r\n";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(connection.send(request));
        const auto answer = connection.readAnswer();
        ASSERT_TRUE(answer) << "request " << i;
        EXPECT_EQ(answer->status, 200);
        // Idle for longer than a request may take to arrive.
        std::this_thread::sleep_for(milliseconds(600));
    }
    EXPECT_TRUE(connection.closedByServer(std::chrono::seconds(10)));
}

// A TLS client that trickles its request one byte at a time, or never even finishes its
// handshake, is cut off at the head's deadline like a plain one.
class TlsTrickler {
  public:
    TlsTrickler(int port, bool handshake) {
        context_ = SSL_CTX_new(TLS_client_method());
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        if (!handshake) return;
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        handshaken_ = SSL_connect(ssl_) == 1;
    }
    ~TlsTrickler() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(context_);
    }
    TlsTrickler(const TlsTrickler&) = delete;
    TlsTrickler& operator=(const TlsTrickler&) = delete;

    bool handshaken() const { return handshaken_; }

    // Sends a byte every interval until the server closes; false if it is still open at the
    // bound.
    bool trickleUntilClosed(milliseconds interval, std::chrono::seconds bound) {
        const std::string head = "GET /trv/Acks?DealerID=D100 HTTP/1.1\r\nX-Slow: ";
        if (ssl_ != nullptr && SSL_write(ssl_, head.data(), static_cast<int>(head.size())) <= 0) {
            return true;
        }
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(interval.count())) > 0) {
                char byte = 0;
                if (::recv(fd_, &byte, 1, MSG_PEEK) <= 0) return true;
                if (ssl_ != nullptr && SSL_read(ssl_, &byte, 1) <= 0) return true;
                if (ssl_ == nullptr) return true;
            }
            if (ssl_ != nullptr && SSL_write(ssl_, "a", 1) <= 0) return true;
        }
        return false;
    }

  private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool handshaken_ = false;
};

TEST_F(TransportTest, TricklingClientsAreHeldToTheHeadDeadlineOverPlainAndTls) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto [cert, key] = test::MakeTestCertificate(database.folder());
    ConnectionLimits limits;
    limits.requestHead = milliseconds(300);
    start(limits);
    {
        test::TricklingClients slow(runner->port(), 3, milliseconds(50));
        EXPECT_TRUE(slow.awaitAllClosedBy(std::chrono::seconds(5)));
    }
    start(limits, {cert, key});
    for (const bool handshake : {true, false}) {
        TlsTrickler trickler(runner->port(), handshake);
        EXPECT_EQ(trickler.handshaken(), handshake);
        EXPECT_TRUE(trickler.trickleUntilClosed(milliseconds(50), std::chrono::seconds(5)))
            << (handshake ? "a trickling request" : "a handshake never made");
    }
}

TEST_F(TransportTest, TheClientAddressComesFromForwardedHeadersOnlyThroughATrustedProxy) {
    const std::string request =
        "GET /trv/DownloadComplete?DealerID=D100 HTTP/1.1\r\nHost: t\r\n"
        "X-Forwarded-For: 198.51.100.7, 127.0.0.9\r\n\r\n";
    TrustedProxies loopback;
    loopback.add("127.0.0.0/8");
    for (const bool trusted : {true, false}) {
        start({}, {}, trusted ? loopback : TrustedProxies{});
        test::RawConnection connection(runner->port());
        ASSERT_TRUE(connection.send(request));
        ASSERT_TRUE(connection.readAnswer());
        const auto line = logLineWith("/trv/DownloadComplete");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->find(trusted ? "127.0.0.1" : "198.51.100.7"), std::string::npos) << *line;
        EXPECT_NE(line->find(trusted ? "198.51.100.7" : "127.0.0.1"), std::string::npos) << *line;
        std::lock_guard lock(logMutex);
        log.clear();
    }
}

TEST(TrustedProxiesTest, TheClientIsTheRightMostAddressNoTrustedProxyAdded) {
    TrustedProxies proxies;
    proxies.add("10.0.0.0/8");
    proxies.add("192.0.2.1");
    proxies.add("2001:db8::/32");
    const auto headers = [](const char* forwarded, const char* realIp) {
        NameValues list;
        if (forwarded != nullptr) list.emplace_back("x-forwarded-for", forwarded);
        if (realIp != nullptr) list.emplace_back("X-Real-IP", realIp);
        return list;
    };
    struct Case {
        const char* peer;
        const char* forwarded;
        const char* realIp;
        const char* client;
    };
    const Case cases[] = {
        {"203.0.113.5", "198.51.100.7", nullptr,
         "203.0.113.5"},  // not a proxy: its word is not taken
        {"10.1.2.3", "198.51.100.7", nullptr, "198.51.100.7"},
        {"10.1.2.3", "6.6.6.6, 198.51.100.7, 10.9.9.9", nullptr, "198.51.100.7"},
        {"192.0.2.1", "198.51.100.7,192.0.2.1", nullptr, "198.51.100.7"},
        {"10.1.2.3", "10.2.2.2, 10.3.3.3", nullptr, "10.2.2.2"},  // all proxies: the first
        {"10.1.2.3", "not-an-address", nullptr, "10.1.2.3"},
        {"10.1.2.3", nullptr, "198.51.100.8", "198.51.100.8"},
        {"10.1.2.3", nullptr, nullptr, "10.1.2.3"},
        {"::ffff:10.1.2.3", "198.51.100.7", nullptr, "198.51.100.7"},
        {"2001:db8::1", "2001:db9::5", nullptr, "2001:db9::5"},
        {"2001:db9::1", "198.51.100.7", nullptr, "2001:db9::1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxies.clientOf(c.peer, headers(c.forwarded, c.realIp)), c.client)
            << c.peer << " " << (c.forwarded ? c.forwarded : "-");
    }
    for (const char* wrong : {"10.0.0.0/33", "example.com", "10.0.0.0/", "::/129", "1.2.3.4/x"}) {
        EXPECT_THROW(TrustedProxies().add(wrong), std::invalid_argument) << wrong;
    }
}

}  // namespace
}  // namespace trv::server
