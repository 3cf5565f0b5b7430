// Removing and importing dealers on both backends: every table that refers to a dealer is
// cleared with it, and the other dealers keep theirs.

#include <gtest/gtest.h>

#include "BackendDatabase.h"
#include "DealerAdmin.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

// Runs each test once per backend listed at the bottom, on the database that backend's factory
// makes. The tests act through DealerAdmin's free functions and look at the result through the
// store, both on the same database.
class DealerAdminTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(GetParam(), why);
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test meets the
        // null store left behind here.
        if (!database) GTEST_SKIP() << why;
        store = std::make_unique<TrvStore>(database->db(), 600);
    }

    // A dealer with something in every table: orders, an upload key, acknowledgements and
    // downloads handed out by list answers.
    void fill(const std::string& id) {
        store->addDealer(id, "pw", AccountState::Active, CreditState::Ok);
        // No acknowledgement is queued by hand: the one served below comes from this upload,
        // O1.TXT giving O1.ACK.
        store->storeUpload(id, {{"O1.TXT", "order"}}, true, {"key", "sha"}, {200, "ok"}, 3600);
        store->queueDownload(id, "F.DAT", "x", "");
        ASSERT_EQ(store->serveAcks(id, 10).size(), 1u);
        ASSERT_EQ(store->serveDownloads(id, 10).size(), 1u);
    }

    // Declared before the store that works on it, so it is destroyed after it.
    std::unique_ptr<test::BackendDatabase> database;
    std::unique_ptr<TrvStore> store;
};

TEST_P(DealerAdminTest, RemovingADealerTakesWhatRefersToItAndNothingElse) {
    fill("D100");
    fill("D200");
    EXPECT_THROW(RemoveDealer(database->db(), "D100", false), DealerHasOrders);
    // The counts of one below also show that the refused call before deleted nothing. The
    // lower-case spelling finds the same dealer.
    const auto removed = RemoveDealer(database->db(), "d100", true);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->orders, 1);
    EXPECT_EQ(removed->acks, 1);
    EXPECT_EQ(removed->downloads, 1);
    EXPECT_FALSE(store->findDealer("D100"));
    EXPECT_FALSE(RemoveDealer(database->db(), "D100", true));

    EXPECT_EQ(store->listOrders("D200").size(), 1u);
    EXPECT_EQ(store->pendingAcks("D200").size(), 1u);
    // A purge takes only entries that a list handed out, so a count of 1 shows that D200's served
    // entry is still known as served.
    EXPECT_EQ(store->purgeAcks("D200", {"O1.ACK"}), 1);
    // The count spans all dealers: fill stored one key for each of two, and D200's is left.
    EXPECT_EQ(store->uploadKeyCount(), 1);
    // The dealer can come back as new.
    store->addDealer("D100", "new", AccountState::Active, CreditState::Ok);
    EXPECT_TRUE(store->listOrders("D100").empty());
}

TEST_P(DealerAdminTest, AnImportTakesAllOrNone) {
    store->addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
    // D300 is valid and comes first, so its absence afterwards shows that the fault in the second
    // record held back the whole import. The leading number is the line that the fault message
    // names.
    const std::vector<DealerRecord> clash = {{1, "D300", "a"}, {2, "d100", "b"}};
    try {
        ImportDealers(database->db(), clash);
        ADD_FAILURE() << "imported over an existing dealer";
    } catch (const ImportRefused& refused) {
        EXPECT_EQ(refused.faults, std::vector<std::string>{"line 2: dealer d100 exists already"});
    }
    EXPECT_FALSE(store->findDealer("D300"));

    ImportDealers(database->db(), {{1, "D300", "a"}, {2, "D301", "b", AccountState::Terminated}});
    EXPECT_TRUE(store->checkPassword("D300", "a"));
    EXPECT_EQ(store->findDealer("D301")->account, AccountState::Terminated);
    EXPECT_EQ(ListDealers(database->db()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Backends, DealerAdminTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return test::BackendName(param.param); });

}  // namespace
}  // namespace trv::server
