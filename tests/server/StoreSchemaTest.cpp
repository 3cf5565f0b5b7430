// What a server process does to the schema when it starts: the same tables on both backends,
// and on PostgreSQL no wait for the processes that already serve the same database.

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "BackendDatabase.h"
#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "StoreSchema.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

constexpr std::int64_t kIdleSeconds = 600;

// The names a database's schema is made of: "table.column" for every column, and every index
// the store made (not those the backends make for primary keys by themselves).
std::set<std::string> SchemaNames(Database& db) {
    const char* query =
        db.backend() == Backend::Postgres
            ? "SELECT table_name || '.' || column_name FROM information_schema.columns "
              "WHERE table_schema = current_schema() UNION ALL "
              "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() "
              "AND indexname NOT LIKE '%_pkey'"
            : "SELECT m.name || '.' || c.name FROM sqlite_master m, pragma_table_info(m.name) c "
              "WHERE m.type = 'table' UNION ALL "
              "SELECT name FROM sqlite_master WHERE type = 'index' "
              "AND name NOT LIKE 'sqlite_autoindex_%'";
    std::set<std::string> names;
    Statement rows(db, query);
    while (rows.step()) names.insert(rows.text(0));
    return names;
}

TEST(StoreSchema, BothBackendsHoldTheSameTablesColumnsAndIndexes) {
    std::string why;
    const auto sqlite = test::BackendDatabase::make(Backend::Sqlite, why);
    ASSERT_TRUE(sqlite) << why;
    const auto postgres = test::BackendDatabase::make(Backend::Postgres, why);
    if (!postgres) GTEST_SKIP() << why;
    const std::set<std::string> names = SchemaNames(sqlite->db());
    EXPECT_TRUE(names.count("orders.staged_in") && names.count("orders_staged"))
        << "the columns and indexes added after the tables are there too";
    EXPECT_EQ(names, SchemaNames(postgres->db()));
}

// A database made before the newer columns: they and the index on one of them are added,
// and it ends as a new one begins.
TEST(StoreSchema, AnOlderDatabaseGetsWhatWasAddedSince) {
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        std::string why;
        const auto older = test::BackendDatabase::make(backend, why);
        if (!older) continue;  // the backend cannot run here
        Database& db = older->db();
        const std::set<std::string> made = SchemaNames(db);
        db.execute("DROP INDEX orders_staged");
        for (const char* dropped :
             {"dealers DROP COLUMN session_address", "dealers DROP COLUMN check_tag",
              "dealers DROP COLUMN check_kept_until", "orders DROP COLUMN staged_in"}) {
            db.execute("ALTER TABLE " + std::string(dropped));
        }
        db.execute("DROP TABLE store_version");
        ASSERT_FALSE(SchemaNames(db).count("dealers.check_tag"));

        auto lock = db.lock();
        EXPECT_EQ(CreateStoreSchema(db).from, 1) << test::BackendName(backend);
        EXPECT_EQ(SchemaNames(db), made) << test::BackendName(backend);
    }
}

// A SQLite database made when the orders' contents stood before their time: its orders table
// is made again with the contents last (so that a large file can be written in pieces), every
// row kept as it was, staged or not, and its indexes with it.
TEST(StoreSchema, OrdersMadeWithTheContentsInTheMiddleAreRebuiltWithEveryRow) {
    std::string why;
    const auto older = test::BackendDatabase::make(Backend::Sqlite, why);
    ASSERT_TRUE(older) << why;
    Database& db = older->db();
    TrvStore(db, kIdleSeconds).addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
    const std::set<std::string> made = SchemaNames(db);
    db.execute("DROP TABLE orders");
    db.execute(
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, dealer_id TEXT NOT NULL COLLATE NOCASE "
        "REFERENCES dealers(id), name TEXT NOT NULL, contents TEXT NOT NULL, received_at "
        "INTEGER NOT NULL, staged_in TEXT)");
    const std::string bytes("a\0b\xFF\r\n", 6);
    Statement(db,
              "INSERT INTO orders (id, dealer_id, name, contents, received_at, staged_in) "
              "VALUES (7, 'D100', 'A.TXT', ?1, 100, NULL), (9, 'D100', 'B.TXT', '', 200, 'st')")
        .bindBlob(1, bytes)
        .run();

    {
        auto lock = db.lock();
        CreateStoreSchema(db);
    }
    EXPECT_EQ(SchemaNames(db), made);
    Statement last(db, "SELECT name FROM pragma_table_info('orders') ORDER BY cid DESC LIMIT 1");
    ASSERT_TRUE(last.step());
    EXPECT_EQ(last.text(0), "contents");
    Statement rows(db,
                   "SELECT id, dealer_id, name, contents, received_at, "
                   "COALESCE(staged_in, '-'), typeof(contents) FROM orders ORDER BY id");
    const std::vector<std::vector<std::string>> expected = {
        {"7", "D100", "A.TXT", bytes, "100", "-", "blob"},
        {"9", "D100", "B.TXT", "", "200", "st", "text"},
    };
    for (const auto& row : expected) {
        ASSERT_TRUE(rows.step());
        for (int column = 0; column < 7; ++column) {
            EXPECT_EQ(rows.text(column), row[static_cast<std::size_t>(column)]) << column;
        }
    }
    EXPECT_FALSE(rows.step());
}

// A start that had to wait for a lock fails after this instead of hanging the test.
constexpr std::string_view kStartingLockTimeout = "SET lock_timeout = '5s'";

// An upload in flight takes the key table and then the orders (and the acknowledgements
// queued for them), and a list answer the list tables; a process starting meanwhile must not
// wait for any of them, or the two can lock each other out.
TEST(PostgresSchema, AStartWaitsForNoLockThatTheExchangesHold) {
    std::string why;
    auto database = test::BackendDatabase::make(Backend::Postgres, why);
    if (!database) GTEST_SKIP() << why;
    TrvStore(database->db(), kIdleSeconds)
        .addDealer("D100", "pw", AccountState::Active, CreditState::Ok);

    PostgresDb serving(database->target());
    auto lock = serving.lock();
    Transaction inFlight(serving);
    serving.execute(
        "INSERT INTO upload_keys (dealer_id, idempotency_key, document_sha256, answer_status, "
        "answer_text, stored_at) VALUES ('D100', 'k', 's', 200, 'ok', 0)");
    serving.execute(
        "INSERT INTO orders (dealer_id, name, contents, received_at) "
        "VALUES ('D100', 'A1.TXT', 'x', 0)");
    serving.execute(
        "INSERT INTO acks (dealer_id, name, contents, queued_at) VALUES ('D100', 'A1.ACK', 'a', "
        "0)");
    serving.execute(
        "INSERT INTO list_answers (dealer_id, list, served_at, records) "
        "VALUES ('D100', 'downloads', 0, 0)");
    serving.execute(
        "INSERT INTO downloads (dealer_id, stored_name, bytes, description, queued_at) "
        "VALUES ('D100', 'P.DAT', 'p', '', 0)");
    serving.execute("UPDATE dealers SET last_login_at = 0 WHERE id = 'D100'");

    PostgresDb starting(database->target());
    starting.execute(kStartingLockTimeout);
    EXPECT_NO_THROW(TrvStore::createSchema(starting));
    inFlight.commit();
}

// Two processes that start at once on an empty database: one creates the tables, the other
// finds them made; neither fails.
TEST(PostgresSchema, TwoStartsOnAnEmptyDatabaseBothSucceed) {
    std::string why;
    test::PostgresCluster* cluster = test::PostgresCluster::shared(why);
    if (cluster == nullptr) GTEST_SKIP() << why;
    const std::string target = cluster->createDatabase();
    PostgresDb first(target);
    PostgresDb second(target);
    std::latch start(2);
    auto create = [&start](Database& db, std::string& failure) {
        start.arrive_and_wait();
        try {
            TrvStore::createSchema(db);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    std::string firstFailure;
    std::string secondFailure;
    std::thread other(create, std::ref(second), std::ref(secondFailure));
    create(first, firstFailure);
    other.join();
    EXPECT_EQ(firstFailure, "");
    EXPECT_EQ(secondFailure, "");
    TrvStore store(first, kIdleSeconds);
    store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
    store.queueAck("D100", "A.ACK", "a");
    EXPECT_EQ(store.serveAcks("D100", 10).size(), 1u);
}

}  // namespace
}  // namespace trv::server
