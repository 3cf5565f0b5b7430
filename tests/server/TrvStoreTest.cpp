#include "TrvStore.h"

#include <gtest/gtest.h>

#include <map>

#include "BackendDatabase.h"
#include "PostgresDb.h"
#include "SqliteDb.h"
#include "TestDatabase.h"

namespace trv::server {
namespace {

constexpr std::int64_t kIdleSeconds = 600;

void AddTestDealers(TrvStore& store) {
    store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
    store.addDealer("D200", "pw", AccountState::Active, CreditState::Hold);
    store.addDealer("SLEEPY", "pw", AccountState::Inactive, CreditState::Ok);
    store.addDealer("GONE", "pw", AccountState::Terminated, CreditState::Ok);
}

// The store's behaviour, the same on both backends.
class TrvStoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(GetParam(), why);
        if (!database) GTEST_SKIP() << why;
        store = std::make_unique<TrvStore>(database->db(), kIdleSeconds, [this] { return now; });
        AddTestDealers(*store);
    }

    std::unique_ptr<test::BackendDatabase> database;
    std::int64_t now = 1'700'000'000;
    std::unique_ptr<TrvStore> store;
};

INSTANTIATE_TEST_SUITE_P(Backends, TrvStoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return test::BackendName(param.param); });

TEST_P(TrvStoreTest, LoginAnswersByPasswordThenAccountState) {
    struct Case {
        const char* dealer;
        const char* password;
        LoginOutcome outcome;
        bool onlineAfter;
    };
    const Case cases[] = {
        {"D100", "pw", LoginOutcome::Success, true},
        {"d100", "pw", LoginOutcome::Success, true},
        {"D100", "PW", LoginOutcome::Refused, false},
        {"NOBODY", "pw", LoginOutcome::Refused, false},
        {"SLEEPY", "pw", LoginOutcome::Inactive, false},
        {"SLEEPY", "wrong", LoginOutcome::Refused, false},
        {"GONE", "pw", LoginOutcome::Terminated, false},
    };
    for (const Case& c : cases) {
        store->logOff(c.dealer);
        EXPECT_EQ(store->login(c.dealer, c.password, {"WWW", "", "2.1.0"}), c.outcome) << c.dealer;
        EXPECT_EQ(store->isOnline(c.dealer), c.onlineAfter) << c.dealer;
    }
}

// Only A to Z may differ in letter case: look-alikes of an identifier are other identifiers,
// whatever the database's collation thinks.
TEST_P(TrvStoreTest, LookAlikeIdentifiersAreOtherDealers) {
    store->addDealer("D1", "pw", AccountState::Active, CreditState::Ok);
    ASSERT_EQ(store->login("d1", "pw", {}, "10.0.0.1"), LoginOutcome::Success);
    for (const std::string lookAlike : {"\uFF44\uFF11", "D1\u200B", "\u200BD1", "D\u0131"}) {
        EXPECT_EQ(store->login(lookAlike, "pw", {}, "10.0.0.1"), LoginOutcome::Refused)
            << lookAlike;
        EXPECT_FALSE(store->checkPassword(lookAlike, "pw")) << lookAlike;
        EXPECT_FALSE(store->sessionDealer(lookAlike, "10.0.0.1")) << lookAlike;
        EXPECT_FALSE(store->canonicalId(lookAlike)) << lookAlike;
    }
    EXPECT_EQ(store->canonicalId("d1"), "D1");
}

// The session that opens a dealer's queues: a login with the password, from that client,
// until a log-off or the idle time.
TEST_P(TrvStoreTest, AQueueSessionBelongsToTheClientThatLoggedIn) {
    EXPECT_FALSE(store->sessionDealer("D100", "10.0.0.1")) << "no login yet";
    ASSERT_EQ(store->login("D100", "pw", {}, "10.0.0.1"), LoginOutcome::Success);
    EXPECT_EQ(store->sessionDealer("d100", "10.0.0.1"), "D100");
    EXPECT_EQ(store->sessionDealer("d100", "::ffff:10.0.0.1"), "D100");
    EXPECT_FALSE(store->sessionDealer("D100", "10.0.0.2"));
    EXPECT_FALSE(store->sessionDealer("D200", "10.0.0.1"));
    EXPECT_EQ(store->login("D100", "wrong", {}, "10.0.0.2"), LoginOutcome::Refused);
    EXPECT_EQ(store->sessionDealer("D100", "10.0.0.1"), "D100") << "a wrong login moves nothing";
    EXPECT_EQ(store->login("SLEEPY", "pw", {}, "10.0.0.1"), LoginOutcome::Inactive);
    EXPECT_FALSE(store->sessionDealer("SLEEPY", "10.0.0.1"));
    now += kIdleSeconds;
    EXPECT_FALSE(store->sessionDealer("D100", "10.0.0.1"));
    ASSERT_EQ(store->login("D100", "pw", {}, "10.0.0.2"), LoginOutcome::Success);
    EXPECT_FALSE(store->sessionDealer("D100", "10.0.0.1")) << "the last login's client holds it";
    store->logOff("D100");
    EXPECT_FALSE(store->sessionDealer("D100", "10.0.0.2"));
}

TEST_P(TrvStoreTest, NoEmptyPasswordAndNoTokenKeptInTheClear) {
    EXPECT_THROW(store->addDealer("EMPTY", "", AccountState::Active, CreditState::Ok),
                 std::runtime_error);
    EXPECT_THROW(store->updateDealer("D100", std::nullopt, std::nullopt, std::string()),
                 std::runtime_error);
    EXPECT_EQ(store->login("D100", "", {}), LoginOutcome::Refused);
    ASSERT_EQ(store->login("D100", "pw", {}), LoginOutcome::Success);
    const std::string token = store->touchSession("D100");
    Statement query(database->db(), "SELECT session_token FROM dealers WHERE id = ?1");
    ASSERT_TRUE(query.bind(1, std::string_view("D100")).step());
    EXPECT_NE(query.text(0), token);
    EXPECT_EQ(query.text(0).find(token), std::string::npos);
}

TEST_P(TrvStoreTest, ADealersOrdersStayWithinTheStorageLimit) {
    store->setDealerStorageLimit(100);
    const std::string contents(55, 'x');
    const std::vector<OrderFile> sixty = {{"A.TXT", contents}};
    store->storeOrders("D100", sixty, true);
    EXPECT_THROW(store->storeOrders("D100", sixty, true), StorageLimitReached);
    EXPECT_THROW(store->storeUpload("D100", sixty, true, {"k", "sha"}, {200, "1 received"}, 3600),
                 StorageLimitReached);
    EXPECT_EQ(store->listOrders(std::string("D100")).size(), 1u);
    EXPECT_EQ(store->pendingAcks("D100").size(), 1u) << "no acknowledgement of a refused one";
    EXPECT_EQ(store->uploadKeyCount(), 0) << "nor its key";
    store->storeOrders("D200", sixty, false);
    store->storeOrders("D100", {{"B.TXT", std::string(35, 'y')}}, false);
}

// A large upload goes in as hidden rows over several short transactions and becomes orders
// in one last one, or not at all.
TEST_P(TrvStoreTest, ALargeUploadIsStoredWholeOrNotAtAll) {
    std::vector<std::string> names;
    for (int i = 0; i < 1234; ++i) names.push_back("F" + std::to_string(i) + ".TXT");
    std::vector<OrderFile> files;
    for (const std::string& name : names) files.push_back({name, "x"});
    auto rows = [this] {
        Statement query(database->db(), "SELECT COUNT(*) FROM orders");
        return query.step() ? query.integer(0) : -1;
    };
    store->setDealerStorageLimit(1000);
    EXPECT_THROW(store->storeOrders("D100", files, true), StorageLimitReached);
    EXPECT_EQ(rows(), 0) << "the staged rows of a refused upload went";

    store->setDealerStorageLimit(0);
    ASSERT_EQ(store->storeUpload("D100", files, true, {"k", "sha"}, {200, "1234"}, 3600).outcome,
              UploadOutcome::Stored);
    EXPECT_EQ(store->listOrders(std::string("D100")).size(), files.size());
    EXPECT_EQ(store->pendingAcks("D100").size(), files.size());
    // The same key again: staged, then found taken, and its rows deleted.
    EXPECT_EQ(store->storeUpload("D100", files, true, {"k", "sha"}, {200, "1234"}, 3600).outcome,
              UploadOutcome::Repeated);
    EXPECT_EQ(rows(), static_cast<std::int64_t>(files.size()));

    // Rows a stopped server left staged are never listed, and prune takes them after a day.
    Statement(database->db(),
              "INSERT INTO orders (dealer_id, name, contents, received_at, staged_in) "
              "VALUES ('D100', 'HALF.TXT', 'x', ?1, 'left')")
        .bind(1, now)
        .run();
    EXPECT_EQ(store->listOrders(std::nullopt).size(), files.size());
    store->prune({});
    EXPECT_EQ(rows(), static_cast<std::int64_t>(files.size()) + 1);
    now += 24 * 60 * 60 + 1;
    store->prune({});
    EXPECT_EQ(rows(), static_cast<std::int64_t>(files.size()));
}

TEST_P(TrvStoreTest, LoginRecordsWhatTheAgentSentOnlyWithTheRightPassword) {
    store->login("SLEEPY", "pw", {"RAS", "TRV RAS", "2.1.0"});
    store->login("SLEEPY", "wrong", {"LAN", "forged", "9.9.9"});
    const Dealer dealer = store->findDealer("sleepy").value();
    EXPECT_EQ(dealer.connectionType, "RAS");
    EXPECT_EQ(dealer.entryName, "TRV RAS");
    EXPECT_EQ(dealer.agentVersion, "2.1.0");
    EXPECT_EQ(dealer.lastLoginAt, now);
}

TEST_P(TrvStoreTest, SessionEndsByLogOffOrIdleTime) {
    ASSERT_EQ(store->login("D100", "pw", {}), LoginOutcome::Success);
    now += kIdleSeconds - 1;
    EXPECT_TRUE(store->isOnline("D100"));
    EXPECT_FALSE(store->touchSession("D100").empty());  // web application use counts
    now += kIdleSeconds - 1;
    EXPECT_TRUE(store->isOnline("D100"));
    now += 1;
    EXPECT_FALSE(store->isOnline("D100"));

    ASSERT_EQ(store->login("D100", "pw", {}), LoginOutcome::Success);
    EXPECT_TRUE(store->isOnline("D100"));
    EXPECT_TRUE(store->logOff("D100"));
    EXPECT_FALSE(store->isOnline("D100"));
}

TEST_P(TrvStoreTest, WebLogOffNeedsTheSessionToken) {
    ASSERT_EQ(store->login("D100", "pw", {}), LoginOutcome::Success);
    const std::string token = store->touchSession("D100");
    EXPECT_FALSE(store->logOffWithToken("D100", ""));
    EXPECT_FALSE(store->logOffWithToken("D100", token + "0"));
    EXPECT_FALSE(store->logOffWithToken("D200", token));
    EXPECT_TRUE(store->isOnline("D100"));
    EXPECT_TRUE(store->logOffWithToken("D100", token));
    EXPECT_FALSE(store->isOnline("D100"));
    EXPECT_FALSE(store->logOffWithToken("D100", token)) << "a token serves one session";
}

TEST_P(TrvStoreTest, ASuspendedAccountEndsTheSession) {
    ASSERT_EQ(store->login("D100", "pw", {}), LoginOutcome::Success);
    store->updateDealer("D100", AccountState::Inactive, std::nullopt, std::nullopt);
    EXPECT_FALSE(store->isOnline("D100"));
    EXPECT_TRUE(store->touchSession("D100").empty());
}

TEST_P(TrvStoreTest, UpdateChangesOnlyWhatIsGiven) {
    EXPECT_TRUE(store->updateDealer("D200", std::nullopt, CreditState::Ok, std::string("new")));
    const Dealer dealer = store->findDealer("D200").value();
    EXPECT_EQ(dealer.credit, CreditState::Ok);
    EXPECT_EQ(dealer.account, AccountState::Active);
    EXPECT_TRUE(store->checkPassword("D200", "new"));
    EXPECT_FALSE(store->checkPassword("D200", "pw"));
    EXPECT_FALSE(store->updateDealer("NOBODY", AccountState::Active, std::nullopt, std::nullopt));
    EXPECT_THROW(store->addDealer("d200", "x", AccountState::Active, CreditState::Ok),
                 std::runtime_error);
}

TEST_P(TrvStoreTest, OrdersAreStoredWithAnAcknowledgementEach) {
    store->storeOrders("D100", {{"C:\\ORDERS\\A1.TXT", "a\r\nb"}, {"B2", ""}}, true);
    store->storeOrders("D200", {{"X.TXT", "x"}}, false);
    const auto orders = store->listOrders(std::string("d100"));
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].name, "C:\\ORDERS\\A1.TXT");
    EXPECT_EQ(orders[0].contents, "a\r\nb");
    EXPECT_EQ(store->listOrders(std::nullopt).size(), 3u);

    const auto acks = store->pendingAcks("D100");
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].name, "A1.ACK");
    EXPECT_NE(acks[0].contents.find("C:\\ORDERS\\A1.TXT"), std::string::npos);
    EXPECT_EQ(acks[1].name, "B2.ACK");
    EXPECT_TRUE(store->pendingAcks("D200").empty());
    EXPECT_THROW(store->storeOrders("NOBODY", {{"A", "a"}}, true), std::runtime_error);
}

// The store writes the files from the caller's buffer without copies of its own: every byte
// must arrive, NUL and all, whether the upload goes in one transaction or in staged ones.
TEST_P(TrvStoreTest, OrdersAreStoredByteForByteFromTheCallersBuffer) {
    std::string bytes(256 * 4, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
    const std::string large(5 << 20, '\x9B');
    const std::string names[] = {"EMPTY.TXT", "M\xC3\xBC\tLLER\r\n.TXT", "LARGE"};
    std::vector<OrderFile> few = {{names[0], std::string_view(bytes).substr(0, 0)},
                                  {names[1], bytes}};
    std::vector<OrderFile> many = few;
    many.push_back({names[2], large});
    for (std::size_t i = 0; i < 600; ++i) {
        many.push_back({std::string_view(names[0]).substr(0, 1 + i % 9),
                        std::string_view(bytes).substr(i, 1 + i % 300)});
    }
    const std::vector<OrderFile> oneLarge = {{names[2], large}};
    store->addDealer("D300", "pw", AccountState::Active, CreditState::Ok);
    const std::pair<std::string, const std::vector<OrderFile>&> uploads[] = {
        {"D100", few}, {"D200", many}, {"D300", oneLarge}};
    for (const auto& [dealer, files] : uploads) {
        SCOPED_TRACE(dealer);
        store->storeUpload(dealer, files, true, {"k", "sha"}, {200, "stored"}, 3600);
        const auto orders = store->listOrders(dealer);
        ASSERT_EQ(orders.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            ASSERT_EQ(orders[i].name, files[i].name) << "file " << i;
            ASSERT_EQ(orders[i].contents, files[i].contents) << "file " << i;
        }
    }
}

// A name PostgreSQL refuses, found before it goes (a NUL) or by the server (not UTF-8), fails
// its upload whole, in one transaction or staged in several, and the connection stores the
// next upload.
TEST_P(TrvStoreTest, AnOrderTheDatabaseRefusesFailsItsUploadWhole) {
    if (GetParam() != Backend::Postgres) GTEST_SKIP() << "SQLite keeps any bytes of a name";
    using namespace std::string_literals;
    const std::string refused[] = {"B\0.TXT"s, "B\xFF.TXT"};
    for (const std::string& name : refused) {
        for (const std::size_t count : {std::size_t{3}, std::size_t{600}}) {
            std::vector<OrderFile> files(count, {"A.TXT", "a"});
            files[count - 2].name = name;
            EXPECT_THROW(store->storeUpload("D100", files, true, {"k", "sha"}, {200, "n"}, 60),
                         std::runtime_error)
                << count;
            EXPECT_TRUE(store->listOrders(std::nullopt).empty()) << count;
            EXPECT_TRUE(store->pendingAcks("D100").empty()) << count;
            EXPECT_EQ(store->uploadKeyCount(), 0) << count;
        }
    }
    EXPECT_EQ(
        store->storeUpload("D100", {{"A.TXT", "a"}}, true, {"k", "sha"}, {200, "1"}, 60).outcome,
        UploadOutcome::Stored);
    EXPECT_EQ(store->listOrders(std::nullopt).size(), 1u);
}

TEST_P(TrvStoreTest, AnUploadKeyGetsTheFirstAnswerBackUntilItExpires) {
    constexpr std::int64_t kRetention = 7 * 24 * 60 * 60;
    const UploadKey key{"k1", "fingerprint-1"};
    const std::vector<OrderFile> files = {{"A1.TXT", "a"}};
    const std::int64_t first = now;
    // Each upload is given its time since the first as its answer.
    struct Step {
        const char* dealer;
        std::int64_t after;
        UploadOutcome outcome;
        const char* answer;
        std::size_t d100Orders;
    };
    const Step steps[] = {
        {"D100", 0, UploadOutcome::Stored, "0", 1},
        {"d100", 1, UploadOutcome::Repeated, "0", 1},
        {"D200", 2, UploadOutcome::Stored, "2", 1},  // keys are kept per dealer
        {"D100", kRetention - 1, UploadOutcome::Repeated, "0", 1},
        {"D100", kRetention, UploadOutcome::Stored, "604800", 2},
        {"D100", kRetention + 2, UploadOutcome::Repeated, "604800", 2},
    };
    for (const Step& step : steps) {
        now = first + step.after;
        const UploadResult result = store->storeUpload(
            step.dealer, files, false, key, {200, std::to_string(step.after)}, kRetention);
        EXPECT_EQ(result.outcome, step.outcome) << step.dealer << " after " << step.after;
        EXPECT_EQ(result.answer.text, step.answer) << step.dealer << " after " << step.after;
        EXPECT_EQ(store->listOrders(std::string("D100")).size(), step.d100Orders);
    }
    EXPECT_EQ(store->findUpload("D100", key, kRetention)->answer.text, "604800");
    // The later uploads deleted the expired keys on their way: D100's first one and D200's.
    EXPECT_EQ(store->uploadKeyCount(), 1);
    now += kRetention;
    EXPECT_FALSE(store->findUpload("D100", key, kRetention));
}

TEST_P(TrvStoreTest, AKeyThatCameWithAnotherDocumentStoresNothing) {
    store->storeUpload("D100", {{"A1.TXT", "a"}}, false, {"k1", "fingerprint-1"}, {200, "1"}, 60);
    const UploadResult result = store->storeUpload("D100", {{"B2.TXT", "b"}}, false,
                                                   {"k1", "fingerprint-2"}, {200, "1"}, 60);
    EXPECT_EQ(result.outcome, UploadOutcome::KeyReused);
    EXPECT_EQ(store->findUpload("D100", {"k1", "fingerprint-2"}, 60)->outcome,
              UploadOutcome::KeyReused);
    ASSERT_EQ(store->listOrders(std::nullopt).size(), 1u);
    EXPECT_EQ(store->listOrders(std::nullopt)[0].name, "A1.TXT");
}

// A failure anywhere in the upload's transaction keeps neither the orders nor the key, so a
// repeat is stored as new instead of being answered for orders that are not there.
TEST_P(TrvStoreTest, TheKeyAndTheOrdersAreStoredTogetherOrNotAtAll) {
    const char* failingTables[] = {"orders", "acks", "upload_keys"};
    for (const char* table : failingTables) {
        database->failInserts(table);
        EXPECT_THROW(store->storeUpload("D100", {{"A1.TXT", "a"}, {"B2.TXT", "b"}}, true,
                                        {"k1", "fingerprint-1"}, {200, "2"}, 60),
                     std::exception)
            << table;
        EXPECT_TRUE(store->listOrders(std::nullopt).empty()) << table;
        EXPECT_TRUE(store->pendingAcks("D100").empty()) << table;
        EXPECT_EQ(store->uploadKeyCount(), 0) << table;
        database->allowInserts(table);
    }
    EXPECT_EQ(
        store->storeUpload("D100", {{"A1.TXT", "a"}}, true, {"k1", "fingerprint-1"}, {200, "1"}, 60)
            .outcome,
        UploadOutcome::Stored);
}

TEST_P(TrvStoreTest, PurgeRemovesOnlyTheNamedAcknowledgementsOfThatDealer) {
    store->queueAck("D100", "A.ACK", "a");
    store->queueAck("D100", "B.ACK", "b");
    store->queueAck("D200", "A.ACK", "other dealer");
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 2u);
    ASSERT_EQ(store->serveAcks("D200", 10).size(), 1u);
    EXPECT_EQ(store->purgeAcks("D100", {"A.ACK", "UNKNOWN.ACK"}), 1);
    ASSERT_EQ(store->pendingAcks("D100").size(), 1u);
    EXPECT_EQ(store->pendingAcks("D100")[0].name, "B.ACK");
    EXPECT_EQ(store->pendingAcks("D200").size(), 1u);
    EXPECT_EQ(store->purgeAcks("D100", {}), 0);
}

TEST_P(TrvStoreTest, MarkedDownloadsLeaveTheListButStayOnRecord) {
    const std::string binary("\0\xff\x01", 3);
    store->queueDownload("D100", "D:\\DATA\\PRICES.DAT", binary, "Price list");
    store->queueDownload("D100", "NOTE.TXT", "n", "");
    store->queueDownload("D200", "NOTE.TXT", "n", "");
    EXPECT_EQ(store->serveDownloads("D100", 10)[0].bytes, binary);
    ASSERT_EQ(store->serveDownloads("D200", 10).size(), 1u);

    EXPECT_EQ(store->markDownloads("D100", {"D:\\DATA\\PRICES.DAT"}), 1);
    const auto pending = store->pendingDownloads("D100");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].storedName, "NOTE.TXT");
    EXPECT_EQ(store->pendingDownloads("D200").size(), 1u);
    const auto all = store->allDownloads("D100");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].downloadedAt, now);
    EXPECT_EQ(store->markDownloads("D100", {"D:\\DATA\\PRICES.DAT"}), 0) << "marked once only";
    EXPECT_THROW(store->queueDownload("NOBODY", "N", "n", ""), std::runtime_error);
}

// A list answer hands out the oldest entries first, at most as many as asked for, and only
// what it handed out can be confirmed.
TEST_P(TrvStoreTest, ListAnswersHandOutTheOldestFirstAndOnlyThoseCanBeConfirmed) {
    for (const char* name : {"A.ACK", "B.ACK", "C.ACK"}) {
        store->queueAck("D100", name, name);
        store->queueDownload("D100", name, name, "");
    }
    const auto acks = store->serveAcks("D100", 2);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].name, "A.ACK");
    EXPECT_EQ(acks[1].name, "B.ACK");
    EXPECT_EQ(store->purgeAcks("D100", {"A.ACK", "B.ACK", "C.ACK"}), 2);
    ASSERT_EQ(store->serveAcks("D100", 2).size(), 1u);
    EXPECT_EQ(store->purgeAcks("D100", {"C.ACK"}), 1);

    ASSERT_EQ(store->serveDownloads("D100", 2).size(), 2u);
    EXPECT_EQ(store->markDownloads("D100", {"A.ACK", "B.ACK", "C.ACK"}), 2);
    const auto rest = store->serveDownloads("D100", 2);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].storedName, "C.ACK");
}

// A download list answer carries files up to a total of their bytes, and always the oldest
// waiting one, however large; the rest goes out with the next answers.
TEST_P(TrvStoreTest, ADownloadListStopsAtItsTotalOfBytes) {
    constexpr std::size_t kBudget = 1000;
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> answers;  // records in each answer until the queue is empty
    };
    const Case cases[] = {
        {"two files whose sum passes the total", {600, 600}, {1, 1}},
        {"files that fit together", {300, 300, 400}, {3}},
        {"one larger than the total goes alone", {5, 2500, 5}, {1, 1, 1}},
        {"empty files before a large one", {0, 0, 1500, 0}, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            store->queueDownload("D100", "F" + std::to_string(i), std::string(c.sizes[i], 'x'), "");
        }
        std::vector<std::size_t> answers;
        std::size_t served = 0;
        for (auto list = store->serveDownloads("D100", 100, kBudget); !list.empty();
             list = store->serveDownloads("D100", 100, kBudget)) {
            answers.push_back(list.size());
            std::vector<std::string> names;
            for (const QueuedDownload& download : list) {
                EXPECT_EQ(download.storedName, "F" + std::to_string(served++)) << "oldest first";
                EXPECT_EQ(download.bytes.size(), c.sizes[served - 1]);
                names.push_back(download.storedName);
            }
            ASSERT_EQ(store->markDownloads("D100", names), static_cast<int>(names.size()));
            ASSERT_LE(answers.size(), c.sizes.size()) << "the queue never empties";
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// Retention takes old orders and the contents of downloads marked long ago, and never what
// the agent may still purge or mark, however old.
TEST_P(TrvStoreTest, PruningKeepsWhatTheAgentMayStillConfirm) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    store->storeOrders("D100", {{"OLD.TXT", "o"}}, false);
    store->queueAck("D100", "SERVED.ACK", "s");
    store->queueDownload("D100", "MARKED.DAT", "m", "");
    store->queueDownload("D100", "SERVED.DAT", "s", "");
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 1u);
    ASSERT_EQ(store->serveDownloads("D100", 10).size(), 2u);
    ASSERT_EQ(store->markDownloads("D100", {"MARKED.DAT"}), 1);
    now += 40 * kDay;
    store->storeOrders("D100", {{"NEW.TXT", "n"}}, false);
    store->queueDownload("D100", "RECENT.DAT", "r", "");
    ASSERT_EQ(store->serveDownloads("D100", 10).size(), 2u);
    ASSERT_EQ(store->markDownloads("D100", {"RECENT.DAT"}), 1);
    store->queueAck("D100", "WAITING.ACK", "w");
    store->queueDownload("D100", "WAITING.DAT", "w", "");

    const PruneResult pruned = store->prune({30 * kDay, 30 * kDay});
    EXPECT_EQ(pruned.orders, 1);
    EXPECT_EQ(pruned.downloadContents, 1);
    const auto orders = store->listOrders(std::nullopt);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].name, "NEW.TXT");
    std::map<std::string, std::string> bytes;
    for (const QueuedDownload& download : store->allDownloads("D100")) {
        bytes[download.storedName] = download.bytes;
    }
    const std::map<std::string, std::string> expected = {
        {"MARKED.DAT", ""}, {"SERVED.DAT", "s"}, {"RECENT.DAT", "r"}, {"WAITING.DAT", "w"}};
    EXPECT_EQ(bytes, expected);

    EXPECT_EQ(store->purgeAcks("D100", {"SERVED.ACK", "WAITING.ACK"}), 1);
    EXPECT_EQ(store->markDownloads("D100", {"SERVED.DAT", "WAITING.DAT"}), 1);
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 1u);
    EXPECT_EQ(store->purgeAcks("D100", {"WAITING.ACK"}), 1);
    ASSERT_EQ(store->serveDownloads("D100", 10).size(), 1u);
    EXPECT_EQ(store->markDownloads("D100", {"WAITING.DAT"}), 1);
    EXPECT_EQ(store->prune({}).orders, 0) << "no retention given, no order goes";
    EXPECT_EQ(store->listOrders(std::nullopt).size(), 1u);
}

// Every list answer is recorded; one that no entry refers to any more (all it served were
// confirmed, or served again by a later answer) goes with the confirmation that freed it.
TEST_P(TrvStoreTest, ListAnswersGoOnceNothingTheyServedCanBeConfirmed) {
    store->queueAck("D100", "A.ACK", "a");
    store->queueDownload("D100", "F.DAT", "f", "");
    store->queueAck("D200", "A.ACK", "a");
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 1u);
    ASSERT_EQ(store->serveAcks("D100", 10).size(), 1u);
    ASSERT_EQ(store->serveDownloads("D100", 10).size(), 1u);
    ASSERT_EQ(store->serveAcks("D200", 10).size(), 1u);
    EXPECT_EQ(store->listAnswerCount(), 4);
    store->queueAck("D100", "A.ACK", "queued since");
    EXPECT_EQ(store->purgeAcks("D100", {"A.ACK"}), 1);
    EXPECT_EQ(store->listAnswerCount(), 2) << "D100's download answer and D200's answer";
    EXPECT_EQ(store->markDownloads("D100", {"F.DAT"}), 1);
    EXPECT_EQ(store->listAnswerCount(), 1);
    ASSERT_EQ(store->pendingAcks("D100").size(), 1u);
    EXPECT_EQ(store->pendingAcks("D100")[0].contents, "queued since");
    EXPECT_EQ(store->purgeAcks("D200", {"A.ACK"}), 1);
    EXPECT_EQ(store->listAnswerCount(), 0);
}

// A server restart or a dropped connection fails the request that was using it, not every
// request after it.
TEST(PostgresStore, ALostConnectionIsOpenedAgain) {
    std::string why;
    const auto database = test::BackendDatabase::make(Backend::Postgres, why);
    if (!database) GTEST_SKIP() << why;
    TrvStore store(database->db(), kIdleSeconds);
    store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
    PostgresDb(database->target())
        .execute(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    try {
        store.isOnline("D100");
    } catch (const std::exception&) {
        // The request that meets the lost connection may fail.
    }
    EXPECT_NO_THROW(store.queueAck("D100", "A.ACK", "a"));
    EXPECT_EQ(store.pendingAcks("D100").size(), 1u);
}

// How the SQLite backend meets other processes on its file.
class SqliteStoreTest : public ::testing::Test {
  protected:
    SqliteStoreTest() : store(database.db(), kIdleSeconds, [this] { return now; }) {
        AddTestDealers(store);
    }

    test::TestDatabase database;
    std::int64_t now = 1'700'000'000;
    TrvStore store;
};

// The agent polls its lists far more often than anything is queued: an empty list is one
// read, which neither waits for a writer in another process nor commits anything.
TEST_F(SqliteStoreTest, AnEmptyListIsReadWithoutWaitingForAWriter) {
    store.queueAck("D200", "A.ACK", "a");
    SqliteDb writer(database.path(), Database::OpenMode::Existing);
    writer.execute("BEGIN IMMEDIATE");
    const std::int64_t commits = database.db().writeCommits();
    EXPECT_TRUE(store.serveAcks("D100", 10).empty());
    EXPECT_TRUE(store.serveDownloads("D100", 10).empty());
    EXPECT_EQ(database.db().writeCommits(), commits);
    writer.execute("ROLLBACK");
    EXPECT_EQ(store.serveAcks("D200", 10).size(), 1u);
}

TEST_F(SqliteStoreTest, ALoginMakesOneCommit) {
    for (const char* dealer : {"D100", "SLEEPY"}) {
        const std::int64_t commits = database.db().writeCommits();
        store.login(dealer, "pw", {"LAN", "", "2.1.0"});
        EXPECT_EQ(database.db().writeCommits(), commits + 1) << dealer;
    }
}

// A database made before list answers were recorded gains what it lacks and keeps its rows.
TEST(TrvStoreSchema, AnOlderDatabaseIsBroughtUpToDate) {
    test::TestDatabase folder;
    SqliteDb db((folder.folder() / "old.db").string(), Database::OpenMode::Create);
    {
        auto lock = db.lock();
        db.execute(R"sql(
            CREATE TABLE dealers (id TEXT PRIMARY KEY COLLATE NOCASE, password_hash TEXT NOT NULL,
                account_state TEXT NOT NULL, credit_state TEXT NOT NULL,
                connection_type TEXT NOT NULL DEFAULT '', entry_name TEXT NOT NULL DEFAULT '',
                agent_version TEXT NOT NULL DEFAULT '', last_login_at INTEGER,
                session_active INTEGER NOT NULL DEFAULT 0, last_activity_at INTEGER,
                session_token TEXT);
            CREATE TABLE acks (id INTEGER PRIMARY KEY, dealer_id TEXT NOT NULL COLLATE NOCASE,
                name TEXT NOT NULL, contents TEXT NOT NULL, queued_at INTEGER NOT NULL);
            CREATE TABLE downloads (id INTEGER PRIMARY KEY,
                dealer_id TEXT NOT NULL COLLATE NOCASE, stored_name TEXT NOT NULL,
                bytes BLOB NOT NULL, description TEXT NOT NULL, queued_at INTEGER NOT NULL,
                downloaded_at INTEGER);
            INSERT INTO dealers (id, password_hash, account_state, credit_state)
                VALUES ('D100', '', 'active', 'ok');
            INSERT INTO acks (dealer_id, name, contents, queued_at) VALUES ('D100', 'A.ACK', 'a', 0);
        )sql");
    }
    TrvStore::createSchema(db);
    TrvStore::createSchema(db);  // a second time finds nothing to add
    TrvStore store(db, kIdleSeconds);
    ASSERT_EQ(store.serveAcks("D100", 10).size(), 1u);
    EXPECT_EQ(store.purgeAcks("D100", {"A.ACK"}), 1);
    store.queueDownload("D100", "N.DAT", "n", "");
    ASSERT_EQ(store.serveDownloads("D100", 10).size(), 1u);
    EXPECT_EQ(store.markDownloads("D100", {"N.DAT"}), 1);
}

}  // namespace
}  // namespace trv::server
