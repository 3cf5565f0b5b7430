// Two server processes on one PostgreSQL database, as behind a load balancer: what one agent's
// requests do must not depend on which of them answers. And the command line on PostgreSQL.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "BackendDatabase.h"
#include "Base64.h"
#include "Cli.h"
#include "PostgresDb.h"
#include "ServerProcess.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

constexpr std::int64_t kIdleSeconds = 600;

class PostgresServersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(Backend::Postgres, why);
        if (!database) GTEST_SKIP() << why;
        store = std::make_unique<TrvStore>(database->db(), kIdleSeconds);
        store->addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        // The agent logged in from here; both servers share its session through the database.
        store->recordLogin("D100", {}, "127.0.0.1");
        for (auto& server : servers) {
            server = std::make_unique<test::ServerProcess>(
                TRV_SERVER_BINARY, std::vector<std::string>{"--db", database->target()});
        }
    }

    httplib::Client client(int server) {
        httplib::Client agent("127.0.0.1", servers[server]->port());
        agent.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
        return agent;
    }

    std::unique_ptr<test::BackendDatabase> database;
    std::unique_ptr<TrvStore> store;
    std::unique_ptr<test::ServerProcess> servers[2];
};

// Each value between `open` and `close` in the text, in order.
std::vector<std::string> Between(const std::string& text, const std::string& open,
                                 const std::string& close) {
    std::vector<std::string> values;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const std::size_t end = text.find(close, at);
        values.push_back(text.substr(at, end - at));
    }
    return values;
}

// An agent whose answer was lost sends the upload again; here both copies arrive at once, one
// at each server.
TEST_F(PostgresServersTest, AnUploadSentToBothServersAtOnceIsStoredOnce) {
    constexpr int kUploads = 20;
    for (int i = 0; i < kUploads; ++i) {
        const std::string body = "<orderfiles><file><name>R" + std::to_string(i) +
                                 ".TXT</name><contents>order</contents></file></orderfiles>";
        const httplib::Headers headers = {{"Idempotency-Key", "\"key-" + std::to_string(i) + "\""}};
        std::latch start(2);
        struct Answer {
            bool arrived = false;
            int status = 0;
            std::string body;
        };
        Answer answers[2];
        std::thread senders[2];
        for (int server = 0; server < 2; ++server) {
            senders[server] = std::thread([&, server] {
                httplib::Client agent = client(server);
                start.arrive_and_wait();
                const httplib::Result result = agent.Post("/trv/Upload?DealerID=D100", headers,
                                                          body, "text/xml; charset=utf-8");
                if (result) answers[server] = {true, result->status, result->body};
            });
        }
        for (std::thread& sender : senders) sender.join();
        for (const Answer& answer : answers) {
            ASSERT_TRUE(answer.arrived) << i;
            EXPECT_EQ(answer.status, 200) << i;
            EXPECT_EQ(answer.body, "1 order file(s) received.") << i;
        }
    }
    const auto orders = store->listOrders(std::nullopt);
    EXPECT_EQ(orders.size(), static_cast<std::size_t>(kUploads));
    std::set<std::string> names;
    for (const StoredOrder& order : orders) names.insert(order.name);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kUploads));
    EXPECT_EQ(store->uploadKeyCount(), kUploads);
}

// The agent lists through one server and confirms through the other while entries of the same
// names keep being queued: an entry queued after the list was served is never confirmed by it.
TEST_F(PostgresServersTest, ConfirmationsTouchOnlyWhatAListAnswerServed) {
    constexpr int kQueued = 150;
    std::set<std::string> queued;
    for (int i = 0; i < kQueued; ++i) queued.insert("c" + std::to_string(i));
    std::atomic<bool> allQueued{false};
    std::thread queuer([&] {
        for (int i = 0; i < kQueued; ++i) {
            const std::string contents = "c" + std::to_string(i);
            store->queueAck("D100", "SAME.ACK", contents);
            store->queueDownload("D100", "SAME.DAT", contents, "");
        }
        allQueued = true;
    });
    httplib::Client lister = client(0);
    httplib::Client confirmer = client(1);
    std::set<std::string> listedAcks;
    std::set<std::string> listedDownloads;
    for (bool last = false; !last;) {
        last = allQueued;  // one more round after the queue is full
        const httplib::Result acks = lister.Get("/trv/Acks?DealerID=D100");
        ASSERT_TRUE(acks && acks->status == 200);
        const auto ackContents = Between(acks->body, "<contents>", "</contents>");
        listedAcks.insert(ackContents.begin(), ackContents.end());
        if (!ackContents.empty()) {
            ASSERT_TRUE(confirmer.Post("/trv/PurgeAcks?DealerID=D100", "SAME.ACK\r\n", ""));
        }
        const httplib::Result files = lister.Get("/trv/Files?DealerID=D100");
        ASSERT_TRUE(files && files->status == 200);
        const auto encoded = Between(files->body, "<contents>", "</contents>");
        for (std::string text : encoded) {
            std::erase(text, '\n');
            listedDownloads.insert(DecodeBase64(text).value_or("?"));
        }
        if (!encoded.empty()) {
            ASSERT_TRUE(confirmer.Post("/trv/MarkDownloads?DealerID=D100", "SAME.DAT\r\n", ""));
        }
    }
    queuer.join();
    // Whatever was not confirmed is still there; nothing went without being handed out.
    std::set<std::string> ackRecord = listedAcks;
    for (const QueuedAck& ack : store->pendingAcks("D100")) ackRecord.insert(ack.contents);
    EXPECT_EQ(ackRecord, queued);
    std::set<std::string> downloadRecord = listedDownloads;
    for (const QueuedDownload& download : store->pendingDownloads("D100")) {
        downloadRecord.insert(download.bytes);
    }
    EXPECT_EQ(downloadRecord, queued);
    // The last round was served after everything was queued, and confirmed it all.
    EXPECT_TRUE(store->pendingAcks("D100").empty());
    EXPECT_TRUE(store->pendingDownloads("D100").empty());
}

// How many sessions of the database wait for a lock, awaited until there are `count`. A lock
// wait in another process gives no signal to wait on, so the catalog is asked again after a
// short pause; false after 20 s.
bool AwaitLockWaiters(Database& db, std::int64_t count) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        {
            auto lock = db.lock();
            Statement waiting(db,
                              "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                              "'Lock' AND datname = current_database()");
            if (waiting.step() && waiting.integer(0) >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A request that waits for one dealer's row (another process holds that dealer's queue)
// holds up no other dealer's poll: the process has more than one database connection.
TEST_F(PostgresServersTest, ARequestWaitingForOneDealerHoldsUpNoOtherDealer) {
    store->addDealer("D200", "pw", AccountState::Active, CreditState::Ok);
    store->queueAck("D100", "A.ACK", "a");
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 1u);

    PostgresDb holder(database->target());
    auto holderLock = holder.lock();
    std::optional<Transaction> held(std::in_place, holder);
    ASSERT_TRUE(holder.lockDealer("D100"));
    std::optional<std::string> purged;
    std::thread purge([&] {
        httplib::Client agent = client(0);
        agent.set_read_timeout(std::chrono::seconds(60));
        if (auto answer = agent.Post("/trv/PurgeAcks?DealerID=D100", "A.ACK\r\n", "text/plain")) {
            purged = answer->body;
        }
    });
    const bool waiting = AwaitLockWaiters(database->db(), 1);

    httplib::Client other = client(0);
    other.set_read_timeout(std::chrono::seconds(10));
    const httplib::Result poll = other.Get("/trv/OnlineStatus?DealerID=D200&Password=pw");
    held->commit();
    held.reset();
    purge.join();
    EXPECT_TRUE(waiting) << "the purge never waited for the dealer's row";
    ASSERT_TRUE(poll) << "another dealer's poll waited for the purge";
    EXPECT_EQ(poll->body, " False");
    EXPECT_EQ(purged, "1 acknowledgement file(s) purged.");
}

// The command line works on a PostgreSQL database as on a file, and keeps an
// acknowledgement's bytes whatever their character set.
TEST(PostgresCommandLine, SetsUpAndListsAsOnAFile) {
    std::string why;
    const auto database = test::BackendDatabase::make(Backend::Postgres, why);
    if (!database) GTEST_SKIP() << why;
    const std::string uri = database->target();
    const std::filesystem::path ack =
        std::filesystem::temp_directory_path() / ("trv-pg-cli-" + std::to_string(getpid()));
    std::ofstream(ack, std::ios::binary) << "caf\xe9\r\n";
    auto run = [](std::vector<std::string> args) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        CliContext context{in, out, err,
                           [](const std::string& name) -> std::optional<std::string> {
                               if (name == "TRV_DEALER_PASSWORD") return "pw";
                               return std::nullopt;
                           },
                           [] { return ServeSignal::Stop; }};
        const int code = RunCli(args, context);
        return std::pair(code, out.str() + err.str());
    };
    EXPECT_EQ(run({"init", "--db", uri}).first, 0);
    EXPECT_EQ(run({"add-dealer", "--db", uri, "--dealer", "D100"}).first, 0);
    EXPECT_EQ(run({"queue-ack", "--db", uri, "--dealer", "d100", "--file", ack.string()}).first, 0);
    std::filesystem::remove(ack);
    const auto listed = run({"list-acks", "--db", uri, "--dealer", "D100"});
    EXPECT_EQ(listed, std::pair(0, "6\t" + ack.filename().string() + "\n"));
    EXPECT_EQ(run({"prune", "--db", uri, "--orders-days", "1"}),
              std::pair(0, std::string("pruned: 0 order(s), 0 download content(s), "
                                       "0 list answer(s)\n")));
    TrvStore store(database->db(), kIdleSeconds);
    ASSERT_EQ(store.pendingAcks("D100").size(), 1u);
    EXPECT_EQ(store.pendingAcks("D100")[0].contents, "caf\xe9\r\n");
    EXPECT_TRUE(store.checkPassword("D100", "pw"));
}

}  // namespace
}  // namespace trv::server
