// A process's connections to its database: handlers that read go on beside one that writes,
// and writers take turns without failing each other.

#include "ConnectionPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "BackendDatabase.h"
#include "OpenDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

constexpr std::int64_t kIdleSeconds = 600;
constexpr auto kLongestWait = std::chrono::seconds(20);

class ConnectionPoolTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(GetParam(), why);
        if (!database) GTEST_SKIP() << why;
        pool = OpenConnectionPool(database->target(), 4);
        store = std::make_unique<TrvStore>(*pool, kIdleSeconds);
        store->addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        store->addDealer("D200", "pw", AccountState::Active, CreditState::Ok);
    }

    std::unique_ptr<test::BackendDatabase> database;
    std::unique_ptr<Database> pool;
    std::unique_ptr<TrvStore> store;
};

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionPoolTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return test::BackendName(param.param); });

// A writer that keeps its transaction open (waiting for a lock, say, or a slow disk) holds up
// no reader: they read what was committed before it.
TEST_P(ConnectionPoolTest, ReadersGoOnWhileAWriteTransactionIsOpen) {
    store->queueAck("D100", "BEFORE.ACK", "b");
    std::promise<void> writing;
    std::promise<void> finish;
    std::thread writer([&] {
        auto hold = pool->lock();
        Transaction transaction(*pool);
        Statement(*pool,
                  "INSERT INTO acks (dealer_id, name, contents, queued_at) "
                  "VALUES ('D100', 'DURING.ACK', 'd', 0)")
            .run();
        writing.set_value();
        finish.get_future().wait();
        transaction.commit();
    });
    writing.get_future().wait();
    auto reading = std::async(std::launch::async, [&] {
        return std::make_pair(store->pendingAcks("D100").size(),
                              store->checkPassword("D200", "pw"));
    });
    const bool readBeside = reading.wait_for(kLongestWait) == std::future_status::ready;
    finish.set_value();
    writer.join();
    ASSERT_TRUE(readBeside) << "a reader waited for the open write transaction";
    EXPECT_EQ(reading.get(), std::make_pair(std::size_t{1}, true));
    EXPECT_EQ(store->pendingAcks("D100").size(), 2u);
}

// Many handlers writing at once each get their turn: nothing fails, nothing is lost.
TEST_P(ConnectionPoolTest, WritersAtOnceAllSucceed) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string dealer = t % 2 == 0 ? "D100" : "D200";
            for (int i = 0; i < kEach; ++i) {
                try {
                    const std::string name = std::to_string(t) + "-" + std::to_string(i);
                    store->queueAck(dealer, name, "x");
                    store->storeOrders(dealer, {{name, "o"}}, false);
                    store->login(dealer, "pw", {"LAN", "", "1"});
                    store->serveDownloads(dealer, 10);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->pendingAcks("D100").size() + store->pendingAcks("D200").size(),
              std::size_t{kThreads * kEach});
    EXPECT_EQ(store->listOrders(std::nullopt).size(), std::size_t{kThreads * kEach});
}

// A thread holds one connection at a time: a second hold on the same pool would wait for
// itself, so it is refused instead.
TEST_P(ConnectionPoolTest, AThreadHoldsOneConnectionAtATime) {
    auto hold = pool->lock();
    EXPECT_THROW(pool->lock(), std::logic_error);
}

}  // namespace
}  // namespace trv::server
