// The shipped nginx configuration in front of two trv-server processes on one PostgreSQL
// database: every exchange of the agent goes through it over https, and one process restarts
// under load without a request failing.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "BackendDatabase.h"
#include "NginxFront.h"
#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TrvStore.h"
#include "wire/IdempotencyKeyHeader.h"

namespace trv::server {
namespace {

constexpr std::int64_t kIdleSeconds = 600;
// Every upload sends this same document, so only the idempotency key tells a repeat from a new
// order.
const std::string kOrders =
    "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[H|1\r\n]]></contents></file>"
    "</orderfiles>";

// Starts two server processes on one database with nginx in front. The store works on the same
// database from the test process, so a test can queue files and count orders without going through
// http.
class NginxFrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(Backend::Postgres, why);
        // A skip leaves SetUp at once but TearDown still runs, so everything it touches must bear
        // being unset.
        if (!database) GTEST_SKIP() << why;
        store = std::make_unique<TrvStore>(database->db(), kIdleSeconds);
        store->addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        makeCertificate();
        // The processes come before nginx because their ports are written into its configuration.
        for (auto& server : servers) server = startServer({});
        front = std::make_unique<test::NginxFront>(
            std::vector<int>{servers[0]->port(), servers[1]->port()}, certificate, privateKey);
    }

    std::unique_ptr<test::ServerProcess> startServer(std::vector<std::string> more) {
        std::vector<std::string> args = {"--db", database->target(), "--trusted-proxy",
                                         "127.0.0.1"};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<test::ServerProcess>(TRV_SERVER_BINARY, args);
    }

    void makeCertificate() {
        // The process id keeps test processes running side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("trv-nginx-cert-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const test::TestCertificate made = test::MakeTestCertificate(folder);
        certificate = made.certificate;
        privateKey = made.key;
    }

    // nginx goes first, so it sends nothing to processes that are stopping. The database is a
    // member and outlives this function, so the servers can still use it as they drain.
    void TearDown() override {
        front.reset();
        for (auto& server : servers) server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // An agent's connection to nginx: https, the certificate checked, the service account.
    std::unique_ptr<httplib::SSLClient> agent() {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", front->port());
        // The test's certificate is its own authority here, so the check passes without the
        // system's list of authorities.
        client->set_ca_cert_path(certificate);
        client->enable_server_certificate_verification(true);
        client->set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
        client->set_keep_alive(true);
        client->set_read_timeout(std::chrono::seconds(30));
        return client;
    }

    // Members are destroyed in reverse order, so the database must stay declared before the store
    // that works on it.
    std::unique_ptr<test::BackendDatabase> database;
    std::unique_ptr<TrvStore> store;
    std::filesystem::path folder;
    std::string certificate;
    std::string privateKey;
    std::unique_ptr<test::ServerProcess> servers[2];
    std::unique_ptr<test::NginxFront> front;
};

// What each exchange answers through nginx, as the agent sends it; both processes answer.
TEST_F(NginxFrontTest, EveryExchangeOfTheAgentGoesThroughIt) {
    store->queueAck("D100", "A1.ACK", "ack\r\n");
    store->queueDownload("D100", "D:\\DATA\\PRICES.DAT", "prices", "Price list");
    auto client = agent();
    const std::string dealer = "?DealerID=D100";
    const std::string password = "&Password=pw";
    struct Exchange {
        const char* method;
        std::string path;
        std::string body;
        // A piece of text the answer must contain, not the whole body.
        std::string answerHolds;
    };
    // Each POST below sends this one key, which makes the second upload a repeat of the first.
    const httplib::Headers key = {
        {wire::kIdempotencyKeyHeader, wire::IdempotencyKeyHeaderValue(std::string(64, 'a'))}};
    // The order matters: the acknowledgement is listed before it is purged and the download before
    // it is marked. The repeated upload must get the same answer as the first one.
    const Exchange exchanges[] = {
        {"GET",
         "/trv/Authenticate" + dealer + password +
             "&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1.0",
         "", "Success"},
        {"GET", "/trv/DealerStatus" + dealer + password, "", " OK"},
        {"POST", "/trv/Upload" + dealer, kOrders, "1 order file(s) received."},
        {"POST", "/trv/Upload" + dealer, kOrders, "1 order file(s) received."},  // a repeat
        {"GET", "/trv/Acks" + dealer, "", "<name>A1.ACK</name>"},
        {"POST", "/trv/PurgeAcks" + dealer, "A1.ACK\r\n", "1 acknowledgement file(s) purged."},
        {"GET", "/trv/Files" + dealer, "", "<name>D:\\DATA\\PRICES.DAT</name>"},
        {"POST", "/trv/MarkDownloads" + dealer, "D:\\DATA\\PRICES.DAT\r\n",
         "1 download(s) marked."},
        {"GET", "/trv/OnlineStatus" + dealer + password, "", " True"},
        {"GET", "/trv/App" + dealer + password + "&Redirect=True", "", "D100"},
        {"GET", "/trv/DownloadComplete" + dealer, "", "D100"},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE(exchange.path);
        const httplib::Result result =
            std::string(exchange.method) == "GET"
                ? client->Get(exchange.path)
                : client->Post(exchange.path, key, exchange.body, "text/plain; charset=utf-8");
        // Stops at the first lost connection, since later exchanges build on earlier ones.
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_NE(result->body.find(exchange.answerHolds), std::string::npos) << result->body;
    }
    // The answers to both uploads are alike, so only the store can show that the repeat added
    // nothing.
    EXPECT_EQ(store->listOrders("D100").size(), 1u) << "the repeated upload is stored once";
    const std::vector<std::string> used = front->upstreamsUsed();
    // The set reduces the log to distinct addresses; two means that neither process was left idle.
    const std::set<std::string> processes(used.begin(), used.end());
    EXPECT_EQ(processes.size(), 2u) << "both processes answer";

    // nginx passes the account on; the processes behind it still check it.
    auto refused = client->Get("/trv/Acks" + dealer, {{"Authorization", "Basic bm9ib2R5Ong="}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401) << "the service account is still checked behind nginx";
}

// Polls and uploads run on while one process drains and starts again: nginx sends what that
// process no longer takes to the other, and no request fails.
TEST_F(NginxFrontTest, ARestartOfOneProcessUnderLoadFailsNoRequest) {
    constexpr int kAgents = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Guards answered and firstFailure. The other counters and the stop flag are atomic because
    // they are also used without the lock.
    std::mutex mutex;
    std::condition_variable progressed;
    int answered = 0;
    std::atomic<int> uploadsStored{0};
    std::string firstFailure;
    std::vector<std::thread> agents;
    for (int a = 0; a < kAgents; ++a) {
        // The agent's number is copied because the loop variable moves on. Everything else is
        // taken by reference, so the threads must be joined before this function returns.
        agents.emplace_back([&, a] {
            auto client = agent();
            const httplib::Result login = client->Get(
                "/trv/Authenticate?DealerID=D100&Password=pw&Direction=IN&ConnType=WWW");
            if (!login || login->body != "Success") ++failures;
            for (int tick = 0; !stop; ++tick) {
                // Ticks 4, 9 and 14 upload, one in five. The others poll by parity: tick 0 asks
                // for acknowledgements, tick 1 for the online status.
                const bool upload = tick % 5 == 4;
                // Agent 2 at tick 14 sends "2-14". No two uploads share a key, so each must be
                // stored as an order of its own although the document is the same.
                const std::string key = std::to_string(a) + "-" + std::to_string(tick);
                const httplib::Result result =
                    upload
                        ? client->Post(
                              "/trv/Upload?DealerID=D100",
                              {{wire::kIdempotencyKeyHeader, wire::IdempotencyKeyHeaderValue(key)}},
                              kOrders, "text/plain; charset=utf-8")
                    : tick % 2 == 0 ? client->Get("/trv/Acks?DealerID=D100")
                                    : client->Get("/trv/OnlineStatus?DealerID=D100&Password=pw");
                const bool ok = result && result->status == 200;
                if (ok && upload) ++uploadsStored;
                // Taken only after the request has finished, so the agents' requests overlap.
                std::lock_guard lock(mutex);
                if (!ok) {
                    ++failures;
                    // Keeps the first failure only, as later ones often follow from it.
                    if (firstFailure.empty()) {
                        firstFailure = result ? std::to_string(result->status) + " " + result->body
                                              : httplib::to_string(result.error());
                    }
                }
                ++answered;
                progressed.notify_all();
            }
        });
    }
    // Waits for a number of answers beyond those already counted: with 137 answered, 100 more
    // means 237. Failed requests count too, so the wait measures progress and not success. It
    // gives false after 60 seconds.
    auto awaitAnswers = [&](int more) {
        std::unique_lock lock(mutex);
        const int target = answered + more;
        return progressed.wait_for(lock, std::chrono::seconds(60),
                                   [&] { return answered >= target; });
    };
    // EXPECT and not ASSERT: returning here would destroy threads that are still joinable, which
    // ends the whole program.
    EXPECT_TRUE(awaitAnswers(100));
    // Read before the process object goes. nginx's configuration names this port, so the new
    // process has to listen on it again.
    const std::string port = std::to_string(servers[0]->port());
    servers[0].reset();  // SIGTERM: it drains and exits
    EXPECT_TRUE(awaitAnswers(100)) << "the other process carries the load alone";
    servers[0] = startServer({"--port", port});
    EXPECT_TRUE(awaitAnswers(200));
    // Each agent finishes its current request before it sees the flag, so after the joins the
    // counters are final and can be read without the lock.
    stop = true;
    for (std::thread& thread : agents) thread.join();
    EXPECT_EQ(failures, 0) << firstFailure;
    // Fewer orders would mean that an upload answered with 200 was lost; more would mean that one
    // was stored twice, for instance when nginx sent it to the second process as well.
    EXPECT_EQ(store->listOrders("D100").size(), static_cast<std::size_t>(uploadsStored.load()));
}

}  // namespace
}  // namespace trv::server
