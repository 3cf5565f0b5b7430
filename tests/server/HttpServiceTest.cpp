#include "HttpService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "OrderDocument.h"
#include "RecordList.h"
#include "ServerRunner.h"
#include "TestDatabase.h"
#include "TricklingClients.h"
#include "base/Text.h"
#include "wire/AnswerLimit.h"

namespace trv::server {
namespace {

constexpr const char* kServicePassword = "svc#Secret";
constexpr const char* kDealerPassword = "p#w&rd+1 x";

// The descriptor of the server's end of a connection that a client of this same process
// made from clientPort to serverPort.
std::optional<int> ServerEndOf(int serverPort, int clientPort) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET) {
            continue;
        }
        length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) return fd;
    }
    return std::nullopt;
}

std::string Q(const std::string& value) {
    return httplib::detail::encode_query_param(value);
}

class HttpServiceTest : public ::testing::Test {
  protected:
    HttpServiceTest() {
        // The server may refuse a request on its head and close while the client still
        // sends the body; the client then learns of it from the failed write.
        std::signal(SIGPIPE, SIG_IGN);
        store.addDealer("D100", kDealerPassword, AccountState::Active, CreditState::Ok);
        store.addDealer("HELD", kDealerPassword, AccountState::Active, CreditState::Hold);
        store.addDealer("SLEEPY", kDealerPassword, AccountState::Inactive, CreditState::Ok);
        store.addDealer("GONE", kDealerPassword, AccountState::Terminated, CreditState::Ok);
        // The queues answer only the client that logged in; these tests' agents did.
        for (const char* dealer : {"D100", "HELD"}) store.recordLogin(dealer, {}, "127.0.0.1");
    }

    void SetUp() override { startServer({}); }

    // on: the store to serve, the fixture's unless given.
    void startServer(ServiceSettings settings, ConnectionLimits limits = {},
                     TrvStore* on = nullptr) {
        runner.reset();
        service.reset();
        settings.servicePasswords = {kServicePassword};
        settings.queueOrderAcks = true;
        service = std::make_unique<HttpService>(on ? *on : store, settings,
                                                [this](const std::string& line) {
                                                    std::lock_guard lock(logMutex);
                                                    log.push_back(line);
                                                    logGrew.notify_all();
                                                });
        runner = std::make_unique<ServerRunner>(*service, "127.0.0.1", 0, limits);
        runner->start();
    }

    httplib::Client agent() const {
        httplib::Client client("127.0.0.1", runner->port());
        client.set_basic_auth("halvorne\\TRVUSER", kServicePassword);
        // The largest upload here (10,000 files and 5 MB) takes seconds under the sanitizers on
        // a busy machine; the client's own 5 s would fail it for the machine's load.
        client.set_read_timeout(std::chrono::seconds(60));
        return client;
    }
    httplib::Client browser() const { return httplib::Client("127.0.0.1", runner->port()); }

    std::string get(const std::string& target) {
        auto result = agent().Get(target);
        EXPECT_TRUE(result) << target;
        if (result) {
            EXPECT_EQ(result->status, 200) << target;
        }
        return result ? result->body : std::string();
    }
    std::string post(const std::string& target, const std::string& body) {
        auto result = agent().Post(target, body, "text/plain");
        EXPECT_TRUE(result) << target;
        if (result) {
            EXPECT_EQ(result->status, 200) << target;
        }
        return result ? result->body : std::string();
    }

    static std::string loginPath(const std::string& dealer, const std::string& password) {
        return "/trv/Authenticate?DealerID=" + Q(dealer) + "&Password=" + Q(password) +
               "&Direction=IN&ConnType=RAS&DUNName=" + Q("TRV RAS") + "&TRVVersion=2.1.0";
    }
    static std::string onlinePath(const std::string& dealer) {
        return "/trv/OnlineStatus?DealerID=" + dealer + "&Password=" + Q(kDealerPassword);
    }

    // httplib logs a request after its answer has gone out, so the test waits for the line.
    std::vector<std::string> logLines(std::size_t atLeast) {
        std::unique_lock lock(logMutex);
        logGrew.wait_for(lock, std::chrono::seconds(5), [&] { return log.size() >= atLeast; });
        return log;
    }

    // Settings whose guess budgets run on the test's clock (advance `seconds`).
    ServiceSettings onTestClock() {
        ServiceSettings settings;
        settings.guesses.clock = [this] {
            return std::chrono::steady_clock::time_point{} + std::chrono::seconds(seconds.load());
        };
        return settings;
    }

    std::atomic<std::int64_t> seconds{0};
    test::TestDatabase database;
    TrvStore store{database.db(), 600};
    std::mutex logMutex;
    std::condition_variable logGrew;
    std::vector<std::string> log;
    std::unique_ptr<HttpService> service;
    std::unique_ptr<ServerRunner> runner;
};

TEST_F(HttpServiceTest, AgentExchangesRequireTheServiceAccount) {
    const std::pair<const char*, const char*> exchanges[] = {
        {"GET", "/trv/Authenticate"}, {"GET", "/trv/OnlineStatus"},   {"GET", "/trv/DealerStatus"},
        {"POST", "/trv/Upload"},      {"GET", "/trv/Acks"},           {"POST", "/trv/PurgeAcks"},
        {"GET", "/trv/Files"},        {"POST", "/trv/MarkDownloads"},
    };
    const std::pair<const char*, const char*> accounts[] = {
        {nullptr, nullptr},
        {"halvorne\\TRVUSER", "wrong"},
        {"halvorne\\OTHER", kServicePassword},
        {"TRVUSER", kServicePassword},
    };
    for (const auto& [method, path] : exchanges) {
        const std::string target = std::string(path) + "?DealerID=D100";
        for (const auto& [user, password] : accounts) {
            httplib::Client client = browser();
            if (user) client.set_basic_auth(user, password);
            auto result = std::string(method) == "GET" ? client.Get(target)
                                                       : client.Post(target, "", "text/plain");
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 401) << path << " as " << (user ? user : "nobody");
            EXPECT_EQ(result->get_header_value("WWW-Authenticate").rfind("Basic realm=", 0), 0u);
        }
        httplib::Client client = agent();
        auto result = std::string(method) == "GET" ? client.Get(target)
                                                   : client.Post(target, "", "text/plain");
        ASSERT_TRUE(result);
        EXPECT_NE(result->status, 401) << path;
    }
    // Windows account names are not case-sensitive.
    httplib::Client client = browser();
    client.set_basic_auth("HALVORNE\\trvuser", kServicePassword);
    EXPECT_EQ(client.Get("/trv/Acks?DealerID=D100")->status, 200);
}

TEST_F(HttpServiceTest, LoginAnswersInTheAgentsVocabulary) {
    const std::pair<std::string, std::string> cases[] = {
        {loginPath("D100", kDealerPassword), "Success"},
        {loginPath("d100", kDealerPassword), "Success"},
        {loginPath("SLEEPY", kDealerPassword), "INACTIVE"},
        {loginPath("GONE", kDealerPassword), "TERMINATED"},
        {loginPath("D100", "p#w"), "Invalid Dealer ID or Password"},
        {loginPath("NOBODY", kDealerPassword), "Invalid Dealer ID or Password"},
        {"/trv/Authenticate", "Invalid Dealer ID or Password"},
    };
    for (const auto& [target, answer] : cases) EXPECT_EQ(get(target), answer) << target;

    const Dealer dealer = store.findDealer("D100").value();
    EXPECT_EQ(dealer.connectionType, "RAS");
    EXPECT_EQ(dealer.entryName, "TRV RAS");
    EXPECT_EQ(dealer.agentVersion, "2.1.0");
}

TEST_F(HttpServiceTest, OnlineFromLoginUntilLogOffInTheWebApplication) {
    store.logOff("D100");
    EXPECT_EQ(get(onlinePath("D100")), " False");
    ASSERT_EQ(get(loginPath("D100", kDealerPassword)), "Success");
    EXPECT_EQ(get(onlinePath("D100")), " True");
    EXPECT_EQ(get("/trv/OnlineStatus?DealerID=D100&Password=wrong"), " False");

    auto page = browser().Get("/trv/App?DealerID=D100&Password=" + Q(kDealerPassword) +
                              "&Redirect=True&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1.0");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("D100"), std::string::npos);
    EXPECT_NE(page->body.find(">Log off</button>"), std::string::npos);
    EXPECT_EQ(page->body.find(kDealerPassword), std::string::npos);
    std::smatch token;
    ASSERT_TRUE(
        std::regex_search(page->body, token, std::regex("name=\"Token\" value=\"(\\w+)\"")));

    auto refused = browser().Post("/trv/App", "DealerID=D100&Token=forged",
                                  "application/x-www-form-urlencoded");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(get(onlinePath("D100")), " True");

    auto loggedOff = browser().Post("/trv/App", "DealerID=D100&Token=" + token[1].str(),
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(loggedOff);
    EXPECT_EQ(loggedOff->status, 200);
    EXPECT_EQ(get(onlinePath("D100")), " False");
}

TEST_F(HttpServiceTest, WebApplicationRefusesWrongPasswordsAndClosedAccounts) {
    for (const std::string dealer : {"D100", "NOBODY"}) {
        auto page = browser().Get("/trv/App?DealerID=" + dealer + "&Password=wrong");
        EXPECT_EQ(page->status, 403) << dealer;
    }
    auto page = browser().Get("/trv/App?DealerID=SLEEPY&Password=" + Q(kDealerPassword));
    EXPECT_EQ(page->status, 403);
    EXPECT_EQ(get(onlinePath("SLEEPY")), " False");
}

TEST_F(HttpServiceTest, DealerStatusTellsHoldFromOk) {
    EXPECT_EQ(get("/trv/DealerStatus?DealerID=D100&Password=" + Q(kDealerPassword)), " OK");
    EXPECT_EQ(get("/trv/DealerStatus?DealerID=HELD&Password=" + Q(kDealerPassword)), " Hold");
    EXPECT_EQ(get("/trv/DealerStatus?DealerID=D100&Password=wrong"), " Hold");
}

TEST_F(HttpServiceTest, UploadedOrdersComeBackAsAcknowledgementsUntilPurged) {
    const std::string answer =
        post("/trv/Upload?DealerID=D100",
             "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[H|1\r\nL|M\xC3\xBCller]]>"
             "</contents></file><file><name>B2.TXT</name><contents><![CDATA[]]></contents></file>"
             "</orderfiles>");
    EXPECT_EQ(answer, "2 order file(s) received.");
    const auto orders = store.listOrders(std::string("D100"));
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].contents, "H|1\r\nL|M\xC3\xBCller");

    const std::string acks = get("/trv/Acks?DealerID=D100");
    EXPECT_NE(acks.find("<name>A1.ACK</name>"), std::string::npos);
    EXPECT_NE(acks.find("<name>B2.ACK</name>"), std::string::npos);
    EXPECT_EQ(get("/trv/Acks?DealerID=HELD"), "");

    post("/trv/PurgeAcks?DealerID=D100", "A1.ACK\r\n");
    EXPECT_EQ(store.pendingAcks("D100").size(), 1u);
    post("/trv/PurgeAcks?DealerID=D100", "B2.ACK\r\n");
    EXPECT_EQ(get("/trv/Acks?DealerID=D100"), "");
}

// Handlers run on httplib's thread pool; each upload is one transaction on the shared
// connection, so concurrent uploads must neither fail nor lose orders.
TEST_F(HttpServiceTest, ConcurrentUploadsAreAllStored) {
    constexpr int kUploads = 12;
    std::vector<std::thread> senders;
    std::atomic<int> confirmed{0};
    for (int i = 0; i < kUploads; ++i) {
        senders.emplace_back([this, i, &confirmed] {
            const std::string name = "O" + std::to_string(i) + ".TXT";
            auto result = agent().Post("/trv/Upload?DealerID=D100",
                                       "<orderfiles><file><name>" + name +
                                           "</name><contents>x</contents></file></orderfiles>",
                                       "text/plain");
            if (result && result->body == "1 order file(s) received.") ++confirmed;
        });
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(confirmed, kUploads);
    EXPECT_EQ(store.listOrders(std::string("D100")).size(), std::size_t{kUploads});
    EXPECT_EQ(store.pendingAcks("D100").size(), std::size_t{kUploads});
}

TEST_F(HttpServiceTest, RefusedUploadsStoreNothingAndAnswerAtLength) {
    const std::pair<std::string, std::string> cases[] = {
        {"/trv/Upload?DealerID=D100", "<orderfiles><file><name>A&B</name></orderfiles>"},
        {"/trv/Upload?DealerID=D100", "not xml at all"},
        {"/trv/Upload?DealerID=NOBODY", "<orderfiles></orderfiles>"},
        {"/trv/Upload", "<orderfiles></orderfiles>"},
    };
    for (const auto& [target, body] : cases) {
        auto result = agent().Post(target, body, "text/plain");
        ASSERT_TRUE(result);
        EXPECT_NE(result->status, 200) << body;
        EXPECT_GT(result->body.size(), 200u) << "the agent must read this as a failure";
    }
    EXPECT_TRUE(store.listOrders(std::nullopt).empty());
    EXPECT_TRUE(store.pendingAcks("D100").empty());
}

TEST_F(HttpServiceTest, FailingUploadsCanBeOrdered) {
    ServiceSettings settings;
    settings.failUploads = true;
    startServer(settings);
    auto result = agent().Post("/trv/Upload?DealerID=D100", "<orderfiles></orderfiles>", "");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_GT(result->body.size(), 200u);
}

// An upload with a key, as the agent sends it; nothing when the connection gave no answer.
std::optional<std::pair<int, std::string>> UploadWithKey(httplib::Client client,
                                                         const std::string& dealer,
                                                         const std::string& key,
                                                         const std::string& document) {
    httplib::Headers headers;
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    auto result = client.Post("/trv/Upload?DealerID=" + dealer, headers, document, "text/plain");
    if (!result) return std::nullopt;
    return std::make_pair(result->status, result->body);
}

TEST_F(HttpServiceTest, AnUploadRepeatedWithItsKeyGetsTheFirstAnswerAndStoresNothing) {
    const std::string one =
        "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file>"
        "</orderfiles>";
    const std::string two =
        "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file>"
        "<file><name>B2.TXT</name><contents>y</contents></file></orderfiles>";
    const std::pair<int, std::string> storedOne{200, "1 order file(s) received."};
    struct Case {
        const char* dealer;
        const char* key;
        const std::string& document;
        int status;
        std::size_t ordersAfter;
    };
    const Case cases[] = {
        {"D100", "\"k1\"", one, 200, 1},
        {"D100", "\"k1\"", one, 200, 1},  // the repeat
        {"d100", "k1", one, 200, 1},      // a bare value names the same key
        {"D100", "\"k2\"", one, 200, 2},  // another key is another upload
        {"D100", "", one, 200, 3},        // without a key, as before
        {"D100", "", one, 200, 4},
        {"D100", "\"k1\"", two, 422, 4},  // the key came with another document
    };
    for (const Case& c : cases) {
        auto answer = UploadWithKey(agent(), c.dealer, c.key, c.document);
        ASSERT_TRUE(answer) << c.key;
        EXPECT_EQ(answer->first, c.status) << c.key;
        if (c.status == 200) {
            EXPECT_EQ(answer->second, storedOne.second) << c.key;
        } else {
            EXPECT_GT(answer->second.size(), 200u) << "the agent must read this as a failure";
        }
        EXPECT_EQ(store.listOrders(std::string("D100")).size(), c.ordersAfter) << c.key;
    }

    // The orders of a repeat were stored: it is answered so even when the account may no
    // longer order.
    ASSERT_TRUE(store.updateDealer("D100", std::nullopt, CreditState::Hold, std::nullopt));
    EXPECT_EQ(UploadWithKey(agent(), "D100", "\"k1\"", one), storedOne);
    EXPECT_EQ(UploadWithKey(agent(), "D100", "\"k3\"", one)->first, 403);
    EXPECT_EQ(store.listOrders(std::string("D100")).size(), 4u);
}

TEST_F(HttpServiceTest, AnAnswerCanBeDroppedAfterTheUploadIsStored) {
    ServiceSettings settings;
    settings.dropUploadAnswers = 1;
    startServer(settings);
    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents>x</contents>"
        "</file></orderfiles>";
    EXPECT_FALSE(UploadWithKey(agent(), "D100", "\"k1\"", document));
    EXPECT_EQ(store.listOrders(std::string("D100")).size(), 1u);
    // The next one is answered: with the first answer, nothing stored again.
    EXPECT_EQ(UploadWithKey(agent(), "D100", "\"k1\"", document),
              std::make_pair(200, std::string("1 order file(s) received.")));
    EXPECT_EQ(store.listOrders(std::string("D100")).size(), 1u);
}

TEST_F(HttpServiceTest, DownloadsAreListedUntilMarked) {
    store.queueDownload("D100", "D:\\DATA\\PRICES.DAT", "prices", "Price list");
    const std::string list = get("/trv/Files?DealerID=D100");
    EXPECT_EQ(list,
              "<downloads><download><name>D:\\DATA\\PRICES.DAT</name><contents>cHJpY2Vz"
              "</contents><description>Price list</description></download></downloads>");
    post("/trv/MarkDownloads?DealerID=D100", "OTHER.DAT\r\n");
    EXPECT_EQ(get("/trv/Files?DealerID=D100"), list);
    post("/trv/MarkDownloads?DealerID=D100", "D:\\DATA\\PRICES.DAT\r\n");
    EXPECT_EQ(get("/trv/Files?DealerID=D100"), "");
}

// The agent confirms by name. An entry of the same name queued between the list and the
// confirmation was never handed out, so it must wait for the next list instead of going with
// the confirmation.
TEST_F(HttpServiceTest, AnEntryQueuedAfterTheListWasServedSurvivesTheConfirmation) {
    struct Case {
        const char* list;
        const char* confirm;
        std::function<void(const std::string& text)> queue;
        const char* secondAsListed;
    };
    const Case cases[] = {
        {"/trv/Acks?DealerID=D100", "/trv/PurgeAcks?DealerID=D100",
         [this](const std::string& text) { store.queueAck("D100", "A.ACK", text); }, "second"},
        {"/trv/Files?DealerID=D100", "/trv/MarkDownloads?DealerID=D100",
         [this](const std::string& text) { store.queueDownload("D100", "A.ACK", text, ""); },
         "c2Vjb25k"},
    };
    for (const Case& c : cases) {
        c.queue("first");
        ASSERT_NE(get(c.list), "") << c.list;
        c.queue("second");
        post(c.confirm, "A.ACK\r\n");
        const std::string next = get(c.list);
        EXPECT_NE(next.find(c.secondAsListed), std::string::npos) << c.list << ": " << next;
        post(c.confirm, "A.ACK\r\n");
        EXPECT_EQ(get(c.list), "") << c.list;
    }
}

TEST_F(HttpServiceTest, UploadsForAccountsThatMayNotOrderAreRefusedWithTheReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"HELD", "credit hold"},
        {"GONE", "terminated"},
        {"SLEEPY", "inactive"},
    };
    for (const auto& [dealer, reason] : cases) {
        auto result = agent().Post(
            "/trv/Upload?DealerID=" + dealer,
            "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file></orderfiles>",
            "text/plain");
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->status >= 200 && result->status <= 299) << dealer;
        EXPECT_GT(result->body.size(), 200u) << "the agent must read this as a failure";
        EXPECT_NE(result->body.find(reason), std::string::npos) << result->body;
    }
    EXPECT_TRUE(store.listOrders(std::nullopt).empty());
    // The login and status answers for these dealers stay as they were.
    EXPECT_EQ(get(loginPath("GONE", kDealerPassword)), "TERMINATED");
    EXPECT_EQ(get("/trv/DealerStatus?DealerID=HELD&Password=" + Q(kDealerPassword)), " Hold");
}

// Clients that never finish their request must not take every worker: the agents' requests
// are still answered while fifty of them trickle.
TEST_F(HttpServiceTest, SlowClientsDoNotHoldBackTheAgents) {
    constexpr int kSlowClients = 50;
    constexpr int kAgents = 8;
    test::TricklingClients slow(runner->port(), kSlowClients, std::chrono::milliseconds(500));
    std::atomic<int> answered{0};
    std::vector<std::thread> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.emplace_back([this, &answered] {
            httplib::Client client = agent();
            // A bound for a stuck test, not a speed goal.
            client.set_read_timeout(std::chrono::seconds(20));
            auto result = client.Get(onlinePath("D100"));
            if (result && result->status == 200) ++answered;
        });
    }
    for (std::thread& thread : agents) thread.join();
    EXPECT_EQ(answered, kAgents);
}

TEST_F(HttpServiceTest, LongQueuesGoOutInPiecesAndLongConfirmationsAreRefused) {
    ServiceSettings settings;
    settings.listRecords = 2;
    settings.maxConfirmedNames = 2;
    startServer(settings);
    for (const char* name : {"A.ACK", "B.ACK", "C.ACK"}) store.queueAck("D100", name, name);
    EXPECT_EQ(get("/trv/Acks?DealerID=D100"),
              "<acks><ack><name>A.ACK</name><contents>A.ACK</contents></ack>"
              "<ack><name>B.ACK</name><contents>B.ACK</contents></ack></acks>");

    for (const char* path : {"/trv/PurgeAcks?DealerID=D100", "/trv/MarkDownloads?DealerID=D100"}) {
        auto refused = agent().Post(path, "A.ACK\r\nB.ACK\r\nC.ACK\r\n", "text/plain");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 413) << path;
    }
    EXPECT_EQ(store.pendingAcks("D100").size(), 3u) << "a refused purge removes nothing";

    EXPECT_EQ(post("/trv/PurgeAcks?DealerID=D100", "A.ACK\r\nB.ACK\r\n"),
              "2 acknowledgement file(s) purged.");
    EXPECT_NE(get("/trv/Acks?DealerID=D100").find("<name>C.ACK</name>"), std::string::npos);
}

// Two files whose sum passes the bound go out one per answer; the second waits for the next
// poll, and no answer grows past what the agent takes.
TEST_F(HttpServiceTest, ADownloadListCarriesFilesUpToItsTotalOfBytes) {
    ServiceSettings settings;
    settings.downloadListBytes = 1000;
    startServer(settings);
    store.queueDownload("D100", "ONE.DAT", std::string(600, '1'), "");
    store.queueDownload("D100", "TWO.DAT", std::string(600, '2'), "");
    for (const char* name : {"ONE.DAT", "TWO.DAT"}) {
        const std::string list = get("/trv/Files?DealerID=D100");
        EXPECT_NE(list.find("<name>" + std::string(name) + "</name>"), std::string::npos) << list;
        EXPECT_EQ(list.find("</download><download>"), std::string::npos) << "one record: " << list;
        EXPECT_EQ(post("/trv/MarkDownloads?DealerID=D100", std::string(name) + "\r\n"),
                  "1 download(s) marked.");
    }
    EXPECT_EQ(get("/trv/Files?DealerID=D100"), "");
}

// Even at its largest, the bound leaves a list answer the agent takes by default.
TEST(DownloadListBound, AtItsLargestTheAnswerFitsTheAgentsLimit) {
    EXPECT_LE(DownloadListSize(std::string(255, 'n'), ServiceSettings::kMostDownloadListBytes,
                               std::string(1000, 'd')),
              wire::kDefaultMaxAnswerBytes);
    EXPECT_LT(ServiceSettings{}.downloadListBytes, ServiceSettings::kMostDownloadListBytes);
}

// A request head that does not arrive in time loses its connection, so a few workers are
// enough for any number of such clients; the agent's own body may still come slowly.
TEST_F(HttpServiceTest, AStalledRequestIsCutOffButTheAgentsSlowBodyIsNot) {
    ConnectionLimits limits;
    limits.workerThreads = 2;
    limits.requestHead = std::chrono::milliseconds(300);
    startServer({}, limits);
    {
        test::TricklingClients slow(runner->port(), 4, std::chrono::milliseconds(50));
        EXPECT_TRUE(slow.awaitAllClosedBy(std::chrono::seconds(30)));
        EXPECT_EQ(get(onlinePath("D100")), " True");
    }

    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file></orderfiles>";
    for (const bool withAccount : {true, false}) {
        httplib::Client client = withAccount ? agent() : browser();
        // A line that delivers the body in pieces over more than the head's deadline.
        auto result = client.Post(
            "/trv/Upload?DealerID=D100", document.size(),
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::size_t piece = std::min<std::size_t>(10, document.size() - offset);
                sink.write(document.data() + offset, piece);
                return true;
            },
            "text/plain");
        if (withAccount) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->body, "1 order file(s) received.");
        } else if (result) {
            // Refused on its head, before the body that would come too slowly.
            EXPECT_EQ(result->status, 401);
        }
    }
    EXPECT_EQ(store.listOrders(std::nullopt).size(), 1u);
}

// The stored orders are read out of the upload's body where the transport received it, so
// every file must come out exactly as its document said: text split into several CDATA
// sections or mixed with escaped text, empty files, escaped names, a file of megabytes, and as
// many files as an upload may carry.
TEST_F(HttpServiceTest, AnUploadIsStoredExactlyAsItsDocumentSays) {
    struct Expected {
        std::string markup;  // the <file> element as sent
        std::string name;
        std::string contents;
    };
    std::string large(5 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
    std::vector<Expected> files = {
        {"<name>EMPTY.TXT</name><contents/>", "EMPTY.TXT", ""},
        {"<name>EMPTY2.TXT</name><contents><![CDATA[]]></contents>", "EMPTY2.TXT", ""},
        {"<name>B&amp;&lt;2&gt;&#9;\xC3\xBC.TXT</name><contents>x</contents>",
         "B&<2>\t\xC3\xBC.TXT", "x"},
        {"<name>SPLIT.TXT</name><contents><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></contents>",
         "SPLIT.TXT", "a]]>b]]>"},
        {"<name>MI<![CDATA[X&]]>ED</name><contents>x&amp;<![CDATA[y\r\n]]>&lt;z\r\n</contents>",
         "MIX&ED", "x&y\r\n<z\r\n"},
        {"<name>LARGE.TXT</name><contents>" + large + "</contents>", "LARGE.TXT", large},
    };
    for (std::size_t i = files.size(); i < kMostOrderFiles; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        const std::string contents = "H|" + std::to_string(i * 7919) + "\r\nL|1";
        files.push_back(
            {"<name>" + name + "</name><contents>" + contents + "</contents>", name, contents});
    }
    std::string document = "<orderfiles>";
    for (const Expected& file : files) document += "<file>" + file.markup + "</file>";
    document += "</orderfiles>";

    EXPECT_EQ(post("/trv/Upload?DealerID=D100", document),
              std::to_string(files.size()) + " order file(s) received.");
    const auto orders = store.listOrders(std::string("D100"));
    ASSERT_EQ(orders.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(orders[i].name, files[i].name) << "file " << i;
        ASSERT_EQ(orders[i].contents, files[i].contents) << "file " << i << ", " << files[i].name;
    }
}

TEST_F(HttpServiceTest, AnUploadWithAForbiddenCharacterStoresNothing) {
    auto result = agent().Post(
        "/trv/Upload?DealerID=D100",
        "<orderfiles><file><name>A1&#0;.TXT</name><contents>H|1&#0;L|2</contents></file>"
        "</orderfiles>",
        "text/plain");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_GT(result->body.size(), 200u);
    EXPECT_TRUE(store.listOrders(std::nullopt).empty());
}

// An agent polls on for as long as its session lasts: no tick, each with the dealer's right
// password, spends a guess budget, and the queues stay open to it.
TEST_F(HttpServiceTest, AnHourOfPollingIsNeverRefused) {
    TrvStore untilLogOff(database.db(), 0, [this] { return 1'700'000'000 + seconds.load(); });
    startServer(onTestClock(), {}, &untilLogOff);
    ASSERT_EQ(get(loginPath("D100", kDealerPassword)), "Success");
    for (int tick = 0; tick < 120; ++tick) {
        seconds += 30;
        ASSERT_EQ(agent().Get("/trv/Acks?DealerID=D100")->status, 200) << "tick " << tick;
        ASSERT_EQ(agent().Get("/trv/Files?DealerID=D100")->status, 200) << "tick " << tick;
        ASSERT_EQ(get(onlinePath("D100")), " True") << "tick " << tick;
    }
}

// A page must not be framed by another site nor kept by a browser or proxy (the web
// application page carries the token that ends the session).
TEST_F(HttpServiceTest, PagesAreNeitherFramedNorKept) {
    const std::string targets[] = {
        "/trv/App?DealerID=D100&Password=" + Q(kDealerPassword),
        "/trv/App?DealerID=D100&Password=wrong",
        "/trv/DownloadComplete?DealerID=D100",
        "/no/such/page",
    };
    for (const std::string& target : targets) {
        auto page = browser().Get(target);
        ASSERT_TRUE(page) << target;
        EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY") << target;
        EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'")
            << target;
        EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store") << target;
    }
    auto loggedOff = browser().Post("/trv/App", "DealerID=D100&Token=forged",
                                    "application/x-www-form-urlencoded");
    EXPECT_EQ(loggedOff->get_header_value("Cache-Control"), "no-store");
}

// The attacks: guessing a dealer's password through the agent's login or the browser page, a
// cached right password included; locking an agent out from the browser page.
TEST_F(HttpServiceTest, PastTheGuessBudgetEveryAnswerIsTheSameRefusal) {
    startServer(onTestClock());
    // The agent logged in, so its right password is remembered.
    ASSERT_EQ(get(loginPath("D100", kDealerPassword)), "Success");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(get(loginPath("D100", "guess" + std::to_string(i))),
                  "Invalid Dealer ID or Password");
    }
    const std::string right = "&Password=" + Q(kDealerPassword);
    struct Refusal {
        std::string target;
        std::string body;
    };
    const Refusal refusals[] = {
        {loginPath("D100", kDealerPassword), "Invalid Dealer ID or Password"},
        {loginPath("d100", kDealerPassword), "Invalid Dealer ID or Password"},
        {"/trv/OnlineStatus?DealerID=d100" + right, " False"},
    };
    for (const Refusal& refusal : refusals) {
        auto result = agent().Get(refusal.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 429) << refusal.target;
        EXPECT_EQ(result->body, refusal.body) << refusal.target;
        EXPECT_FALSE(result->get_header_value("Retry-After").empty());
    }
    // Refused is not held: " Hold" would make the agent hold the dealer's orders.
    auto status = agent().Get("/trv/DealerStatus?DealerID=D100" + right);
    EXPECT_EQ(status->status, 429);
    EXPECT_FALSE(EqualsIgnoringCase(status->body.substr(1), "Hold")) << status->body;

    // The back-off ends; the next wrong guess brings a longer one.
    seconds += 1;
    EXPECT_EQ(get(loginPath("D100", "guess10")), "Invalid Dealer ID or Password");
    seconds += 1;
    EXPECT_EQ(agent().Get(loginPath("D100", kDealerPassword))->status, 429);
    seconds += 1;
    EXPECT_EQ(get(loginPath("D100", kDealerPassword)), "Success");
}

TEST_F(HttpServiceTest, TheBrowserPageCannotSpendTheAgentsBudget) {
    startServer(onTestClock());
    const std::string page = "/trv/App?DealerID=D100&Password=";
    ASSERT_EQ(browser().Get(page + Q(kDealerPassword))->status, 200);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(browser().Get(page + "guess" + std::to_string(i))->status, 403);
    }
    // Right and remembered, yet refused on the page: nothing tells it from a wrong guess.
    auto refused = browser().Get(page + Q(kDealerPassword));
    EXPECT_EQ(refused->status, 429);
    EXPECT_EQ(refused->body.find("D100"), std::string::npos);
    // The agent, with the service account, still gets in and is served.
    EXPECT_EQ(get(loginPath("D100", kDealerPassword)), "Success");
    EXPECT_EQ(get(onlinePath("D100")), " True");
    EXPECT_EQ(get("/trv/DealerStatus?DealerID=D100&Password=" + Q(kDealerPassword)), " OK");
}

TEST_F(HttpServiceTest, WrongServiceAccountsAreSlowedAndLoggedInSummary) {
    startServer(onTestClock());
    auto withPassword = [this](const std::string& password) {
        httplib::Client client = browser();
        client.set_basic_auth("halvorne\\TRVUSER", password);
        return client.Get("/trv/Acks?DealerID=D100")->status;
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(withPassword("guess" + std::to_string(i)), 401);
    EXPECT_EQ(withPassword(kServicePassword), 401) << "refused while backing off";
    // A client that sends no credentials yet is only asking for the scheme.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(browser().Get("/trv/Acks?DealerID=D100")->status, 401);
    seconds += 60;
    EXPECT_EQ(withPassword("late guess"), 401);
    const std::vector<std::string> lines = logLines(3 + 20 + 2);
    const auto summaries = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("10 more refused service-account logins") != std::string::npos;
    });
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(lines.size(), 3u + 20u + 2u) << "three lines, the summary, the late guess";
    seconds += 15 * 60;
    EXPECT_EQ(withPassword(kServicePassword), 200);
}

// The service account is in every dealer's settings, so it must not open another dealer's
// queues: a purge, a marking or an upload acts only for a dealer whose session the client
// holds, and only on that dealer's entries.
TEST_F(HttpServiceTest, QueuesAnswerOnlyForTheDealerWhoseSessionTheClientHolds) {
    store.addDealer("D200", kDealerPassword, AccountState::Active, CreditState::Ok);
    store.queueDownload("D100", "PRICES.DAT", "one", "");
    store.queueDownload("D200", "PRICES.DAT", "two", "");
    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents>x</contents></file></orderfiles>";

    // D200 has logged in nowhere: its queues are shut.
    auto list = agent().Get("/trv/Files?DealerID=D200");
    EXPECT_EQ(list->status, 403);
    EXPECT_EQ(list->body, "");
    EXPECT_EQ(agent().Post("/trv/MarkDownloads?DealerID=D200", "PRICES.DAT\r\n", "")->status, 403);
    EXPECT_EQ(UploadWithKey(agent(), "D200", "\"k\"", document)->first, 403);
    EXPECT_TRUE(store.listOrders(std::string("D200")).empty());

    ASSERT_EQ(get(loginPath("D200", kDealerPassword)), "Success");
    ASSERT_NE(get("/trv/Files?DealerID=D100"), "");
    ASSERT_NE(get("/trv/Files?DealerID=d200"), "");
    // Both have a download of that name; D100 marks its own only.
    EXPECT_EQ(post("/trv/MarkDownloads?DealerID=D100", "PRICES.DAT\r\n"), "1 download(s) marked.");
    EXPECT_EQ(store.pendingDownloads("D200").size(), 1u);
    // An upload key that D100 used already means nothing for D200.
    EXPECT_EQ(UploadWithKey(agent(), "D100", "\"k\"", document)->second,
              "1 order file(s) received.");
    const std::string other =
        "<orderfiles><file><name>B2.TXT</name><contents>y</contents></file></orderfiles>";
    EXPECT_EQ(UploadWithKey(agent(), "D200", "\"k\"", other)->second, "1 order file(s) received.");
    ASSERT_EQ(store.listOrders(std::string("D200")).size(), 1u);
    EXPECT_EQ(store.listOrders(std::string("D200"))[0].name, "B2.TXT");

    // A log-off shuts them again.
    store.logOff("D200");
    EXPECT_EQ(agent().Get("/trv/Acks?DealerID=D200")->status, 403);
}

TEST_F(HttpServiceTest, ConfiguredPathsReplaceTheDefaults) {
    ServiceSettings settings;
    settings.paths.set(Exchange::Authenticate, "/scripts/login.asp");
    startServer(settings);
    EXPECT_EQ(get("/Scripts/LOGIN.asp?DealerID=D100&Password=" + Q(kDealerPassword)), "Success");
    auto oldPath = agent().Get(loginPath("D100", kDealerPassword));
    EXPECT_EQ(oldPath->status, 404);
    EXPECT_NE(oldPath->body.find("Object Not Found"), std::string::npos);
}

TEST_F(HttpServiceTest, TheLogNamesEveryRequestButNoPassword) {
    get(loginPath("D100", kDealerPassword));
    get(onlinePath("D100"));
    browser().Get("/trv/App?DealerID=D100&password=" + Q(kDealerPassword));
    // httplib skips the empty name, so this password is checked, and must be masked too.
    EXPECT_EQ(get("/trv/OnlineStatus?DealerID=D100&=Password=" + Q(kDealerPassword)), " True");
    const auto lines = logLines(4);
    ASSERT_GE(lines.size(), 4u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("p#w"), std::string::npos) << line;
        EXPECT_EQ(line.find(Q(kDealerPassword)), std::string::npos) << line;
        EXPECT_EQ(line.find(kServicePassword), std::string::npos) << line;
    }
    const std::string loginLine = "GET /trv/Authenticate?DealerID=D100&Password=***&Direction=IN";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(loginLine) != std::string::npos;
    }));
}

// Without TCP_NODELAY the second small answer on a kept connection waits for the client's
// delayed acknowledgement of the first.
TEST_F(HttpServiceTest, AcceptedConnectionsSendWithoutWaitingToFillASegment) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(runner->port()));
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &server.sin_addr), 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    const std::string request =
        "GET /trv/DownloadComplete?DealerID=D100 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    // An answer means the server has accepted the connection and keeps it for the next one.
    char answer[512];
    ASSERT_GT(::recv(client, answer, sizeof answer, 0), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);

    const std::optional<int> serverEnd = ServerEndOf(runner->port(), ntohs(local.sin_port));
    ASSERT_TRUE(serverEnd);
    int noDelay = 0;
    length = sizeof noDelay;
    ASSERT_EQ(getsockopt(*serverEnd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    ::close(client);
}

}  // namespace
}  // namespace trv::server
