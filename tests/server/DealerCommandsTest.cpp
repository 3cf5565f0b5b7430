/*
 * Runs the dealer commands as an operator would, through the fixture's `run`, and checks exit code
 * and output, then what changed, through a TrvStore on the same database. Each test starts from
 * the two dealers that SetUp makes. The first takes D100 from listing through disabling to
 * removal, so its steps build on each other and must keep their order. The second imports one good
 * CSV text, then a table of bad ones that must leave nothing behind.
 */
#include <gtest/gtest.h>

#include "CliFixture.h"
#include "DealerCsv.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using test::CliRun;

class DealerCommandsTest : public test::CliTest {
  protected:
    // D100 gets two acknowledgements, a download and a login, while D200 gets none of these, so
    // the listing shows both filled and empty columns.
    void SetUp() override {
        store.addDealer("D100", "pw1", AccountState::Active, CreditState::Ok);
        store.addDealer("D200", "pw2", AccountState::Active, CreditState::Hold);
        store.queueAck("D100", "A1.ACK", "a");
        store.queueAck("D100", "A2.ACK", "b");
        store.queueDownload("D100", "PRICES.DAT", "x", "Prices");
        ASSERT_EQ(store.login("D100", "pw1", {"WWW", "", "2.1.0"}), LoginOutcome::Success);
    }

    // The clock stands still at 1700000000, which is 2023-11-14 22:13:20 UTC, the login time the
    // listing must print. Since no time passes, a session can't end by idling during a test.
    TrvStore store{database.db(), 600, [] { return std::int64_t{1700000000}; }};
};

TEST_F(DealerCommandsTest, ListsDisablesAndRemovesDealers) {
    const std::string& db = database.path();
    // After identifier, account and credit come the last login ("-" for none), the queued
    // acknowledgements and the pending downloads.
    EXPECT_EQ(run({"list-dealers", "--db", db}).out,
              "D100\tactive\tok\t2023-11-14 22:13:20\t2\t1\n"
              "D200\tactive\thold\t-\t0\t0\n");

    const CliRun disabled = run({"disable-dealer", "--db", db, "--dealer", "d100"});
    ASSERT_EQ(disabled.code, 0) << disabled.err;
    EXPECT_EQ(store.findDealer("D100")->account, AccountState::Inactive);
    // The login in SetUp opened a session and the clock has not moved, so it was the command that
    // ended it.
    EXPECT_FALSE(store.isOnline("D100"));
    EXPECT_EQ(store.login("D100", "pw1", {}), LoginOutcome::Inactive);
    EXPECT_EQ(store.pendingAcks("D100").size(), 2u) << "its queue stays";

    // Received orders are the supplier's record: they go only when asked for.
    store.storeOrders("D100", {{"O1.TXT", "order"}}, false);
    const CliRun kept = run({"remove-dealer", "--db", db, "--dealer", "D100"});
    EXPECT_EQ(kept.code, 1);
    EXPECT_NE(kept.err.find("1 received order(s)"), std::string::npos) << kept.err;
    EXPECT_TRUE(store.findDealer("D100"));

    // The expected counts are the one order stored above and SetUp's two acknowledgements and one
    // download. That order was stored without queuing an acknowledgement, so the two stay two.
    const CliRun removed =
        run({"remove-dealer", "--db", db, "--dealer", "D100", "--delete-orders"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(removed.out,
              "dealer removed: D100 (deleted with it: 1 received order(s), 2 queued "
              "acknowledgement(s), 1 pending download(s))\n");
    EXPECT_FALSE(store.findDealer("D100"));
    EXPECT_TRUE(store.listOrders(std::nullopt).empty());
    EXPECT_EQ(run({"list-dealers", "--db", db}).out, "D200\tactive\thold\t-\t0\t0\n");
    EXPECT_EQ(run({"remove-dealer", "--db", db, "--dealer", "D100"}).code, 1);
    EXPECT_EQ(run({"disable-dealer", "--db", db, "--dealer", "D100"}).code, 1);
}

TEST_F(DealerCommandsTest, ImportsEveryDealerOrNone) {
    const std::string& db = database.path();
    // The header and the blank line are not counted, which leaves three dealers. Lines may end in
    // CRLF, empty or absent account and credit fields are accepted, and a doubled quote inside a
    // quoted field stands for one quote.
    const CliRun imported = run({"import-dealers", "--db", db},
                                "identifier,password,account,credit\r\n"
                                "D300,secret,,\r\n"
                                "D301,\"with, comma and \"\"quotes\"\"\",inactive,hold\r\n"
                                "\r\n"
                                "D302,plain\r\n");
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, "dealers imported: 3\n");
    EXPECT_TRUE(store.checkPassword("D300", "secret"));
    EXPECT_TRUE(store.checkPassword("D301", "with, comma and \"quotes\""));
    EXPECT_EQ(store.findDealer("D301")->account, AccountState::Inactive);
    EXPECT_EQ(store.findDealer("D301")->credit, CreditState::Hold);
    EXPECT_EQ(store.findDealer("D302")->account, AccountState::Active);

    const std::pair<const char*, const char*> refused[] = {
        {"D400,pw\nD401,\n", "line 2: the password is empty"},
        {"D400,pw\nD401,pw,sleeping\n", "line 2: account must be active, inactive or terminated"},
        {"D400,pw\nD401,pw,active,maybe\n", "line 2: credit must be ok or hold"},
        {"D400,pw\nd400,pw\n", "line 2: dealer d400 is on line 1 already"},
        {"D400,pw\nD401\n", "line 2: expected identifier,password"},
        {"D400,pw\n\"D401,pw\n", "line 2: a quoted field is not closed"},
        {"D400,pw\nd200,pw\n", "line 2: dealer d200 exists already"},
        {"D400,\"two\nlines\"\nD4\x1b[2J,pw\n", "line 3: the identifier holds a control character"},
    };
    for (const auto& [csv, fault] : refused) {
        const CliRun result = run({"import-dealers", "--db", db}, csv);
        EXPECT_EQ(result.code, 1) << csv;
        EXPECT_NE(result.err.find(fault), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing imported"), std::string::npos) << result.err;
        EXPECT_FALSE(store.findDealer("D400")) << csv;
    }
}

}  // namespace
}  // namespace trv::server
