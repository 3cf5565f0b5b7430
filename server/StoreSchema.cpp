#include "StoreSchema.h"

#include <stdexcept>
#include <string>

namespace trv::server {

namespace {

constexpr std::string_view kSqliteSchema = R"sql(
CREATE TABLE IF NOT EXISTS dealers (
    id               TEXT PRIMARY KEY COLLATE NOCASE,
    password_hash    TEXT NOT NULL,
    account_state    TEXT NOT NULL CHECK (account_state IN ('active', 'inactive', 'terminated')),
    credit_state     TEXT NOT NULL CHECK (credit_state IN ('ok', 'hold')),
    connection_type  TEXT NOT NULL DEFAULT '',
    entry_name       TEXT NOT NULL DEFAULT '',
    agent_version    TEXT NOT NULL DEFAULT '',
    last_login_at    INTEGER,
    session_active   INTEGER NOT NULL DEFAULT 0,
    last_activity_at INTEGER,
    session_token    TEXT
);
CREATE TABLE IF NOT EXISTS orders (
    id          INTEGER PRIMARY KEY,
    dealer_id   TEXT NOT NULL COLLATE NOCASE REFERENCES dealers(id),
    name        TEXT NOT NULL,
    contents    TEXT NOT NULL,
    received_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS acks (
    id        INTEGER PRIMARY KEY,
    dealer_id TEXT NOT NULL COLLATE NOCASE REFERENCES dealers(id),
    name      TEXT NOT NULL,
    contents  TEXT NOT NULL,
    queued_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS downloads (
    id            INTEGER PRIMARY KEY,
    dealer_id     TEXT NOT NULL COLLATE NOCASE REFERENCES dealers(id),
    stored_name   TEXT NOT NULL,
    bytes         BLOB NOT NULL,
    description   TEXT NOT NULL,
    queued_at     INTEGER NOT NULL,
    downloaded_at INTEGER
);
CREATE TABLE IF NOT EXISTS upload_keys (
    dealer_id       TEXT NOT NULL COLLATE NOCASE REFERENCES dealers(id),
    idempotency_key TEXT NOT NULL,
    document_sha256 TEXT NOT NULL,
    answer_status   INTEGER NOT NULL,
    answer_text     TEXT NOT NULL,
    stored_at       INTEGER NOT NULL,
    PRIMARY KEY (dealer_id, idempotency_key)
);
CREATE TABLE IF NOT EXISTS list_answers (
    id        INTEGER PRIMARY KEY,
    dealer_id TEXT NOT NULL COLLATE NOCASE REFERENCES dealers(id),
    list      TEXT NOT NULL CHECK (list IN ('acks', 'downloads')),
    served_at INTEGER NOT NULL,
    records   INTEGER NOT NULL
);
)sql";

// Added after the first databases were made; each is added where it is missing.
struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view definition;
};
constexpr AddedColumn kAddedColumns[] = {
    {"acks", "served_in", "INTEGER REFERENCES list_answers(id)"},
    {"downloads", "served_in", "INTEGER REFERENCES list_answers(id)"},
    {"dealers", "session_address", "TEXT"},
    {"dealers", "check_tag", "TEXT"},
    {"dealers", "check_kept_until", "INTEGER"},
    {"orders", "staged_in", "TEXT"},
};

// The same columns on PostgreSQL, added only where missing: ALTER TABLE takes a lock that
// would wait for (and hold up) every running upload, even when there is nothing to add.
constexpr AddedColumn kPostgresAddedColumns[] = {
    {"dealers", "session_address", "TEXT"},
    {"dealers", "check_tag", "TEXT"},
    {"dealers", "check_kept_until", "BIGINT"},
    {"orders", "staged_in", "TEXT"},
};

// One index for every lookup the exchanges make. The list answers read a dealer's queue in
// the order it was filled (an index on the dealer holds the row id, so it gives that order);
// the confirmations look entries up by dealer and name.
constexpr std::string_view kSqliteIndexes = R"sql(
CREATE INDEX IF NOT EXISTS orders_by_dealer ON orders (dealer_id);
CREATE INDEX IF NOT EXISTS orders_staged ON orders (staged_in) WHERE staged_in IS NOT NULL;
CREATE INDEX IF NOT EXISTS upload_keys_by_age ON upload_keys (stored_at);
CREATE INDEX IF NOT EXISTS acks_by_dealer ON acks (dealer_id);
CREATE INDEX IF NOT EXISTS acks_by_dealer_name ON acks (dealer_id, name);
CREATE INDEX IF NOT EXISTS downloads_pending_by_dealer ON downloads (dealer_id, downloaded_at);
CREATE INDEX IF NOT EXISTS downloads_by_dealer_name ON downloads (dealer_id, stored_name);
CREATE INDEX IF NOT EXISTS acks_by_answer ON acks (served_in);
CREATE INDEX IF NOT EXISTS downloads_by_answer ON downloads (served_in);
CREATE INDEX IF NOT EXISTS list_answers_by_dealer ON list_answers (dealer_id);
CREATE INDEX IF NOT EXISTS orders_by_age ON orders (received_at);
CREATE INDEX IF NOT EXISTS downloads_by_mark ON downloads (downloaded_at);
)sql";

bool HasColumn(Database& db, std::string_view table, std::string_view column) {
    Statement query(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    return query.bind(1, table).bind(2, column).step();
}

// PostgreSQL holds the same record. Dealer IDs compare without regard to letter case through a
// nondeterministic collation; order and acknowledgement texts are kept as bytes, exactly as
// they came, whatever their character set.
constexpr std::string_view kPostgresCollation = R"sql(
CREATE COLLATION IF NOT EXISTS trv_nocase
    (provider = icu, locale = 'und-u-ks-level2', deterministic = false)
)sql";

// A table or an index, by the name it is found under and the statement that makes it. Tables
// come before whatever refers to them.
struct SchemaObject {
    std::string_view name;
    std::string_view create;
};

constexpr SchemaObject kPostgresObjects[] = {
    {"dealers", R"sql(
CREATE TABLE dealers (
    id               TEXT COLLATE trv_nocase PRIMARY KEY,
    password_hash    TEXT NOT NULL,
    account_state    TEXT NOT NULL CHECK (account_state IN ('active', 'inactive', 'terminated')),
    credit_state     TEXT NOT NULL CHECK (credit_state IN ('ok', 'hold')),
    connection_type  TEXT NOT NULL DEFAULT '',
    entry_name       TEXT NOT NULL DEFAULT '',
    agent_version    TEXT NOT NULL DEFAULT '',
    last_login_at    BIGINT,
    session_active   INTEGER NOT NULL DEFAULT 0,
    last_activity_at BIGINT,
    session_token    TEXT
))sql"},
    {"orders", R"sql(
CREATE TABLE orders (
    id          BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    dealer_id   TEXT COLLATE trv_nocase NOT NULL REFERENCES dealers(id),
    name        TEXT NOT NULL,
    contents    BYTEA NOT NULL,
    received_at BIGINT NOT NULL
))sql"},
    {"list_answers", R"sql(
CREATE TABLE list_answers (
    id        BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    dealer_id TEXT COLLATE trv_nocase NOT NULL REFERENCES dealers(id),
    list      TEXT NOT NULL CHECK (list IN ('acks', 'downloads')),
    served_at BIGINT NOT NULL,
    records   BIGINT NOT NULL
))sql"},
    {"acks", R"sql(
CREATE TABLE acks (
    id        BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    dealer_id TEXT COLLATE trv_nocase NOT NULL REFERENCES dealers(id),
    name      TEXT NOT NULL,
    contents  BYTEA NOT NULL,
    queued_at BIGINT NOT NULL,
    served_in BIGINT REFERENCES list_answers(id)
))sql"},
    {"downloads", R"sql(
CREATE TABLE downloads (
    id            BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    dealer_id     TEXT COLLATE trv_nocase NOT NULL REFERENCES dealers(id),
    stored_name   TEXT NOT NULL,
    bytes         BYTEA NOT NULL,
    description   TEXT NOT NULL,
    queued_at     BIGINT NOT NULL,
    downloaded_at BIGINT,
    served_in     BIGINT REFERENCES list_answers(id)
))sql"},
    {"upload_keys", R"sql(
CREATE TABLE upload_keys (
    dealer_id       TEXT COLLATE trv_nocase NOT NULL REFERENCES dealers(id),
    idempotency_key TEXT NOT NULL,
    document_sha256 TEXT NOT NULL,
    answer_status   INTEGER NOT NULL,
    answer_text     TEXT NOT NULL,
    stored_at       BIGINT NOT NULL,
    PRIMARY KEY (dealer_id, idempotency_key)
))sql"},
    {"orders_by_dealer", "CREATE INDEX orders_by_dealer ON orders (dealer_id)"},
    {"upload_keys_by_age", "CREATE INDEX upload_keys_by_age ON upload_keys (stored_at)"},
    {"acks_by_dealer", "CREATE INDEX acks_by_dealer ON acks (dealer_id, id)"},
    {"acks_by_dealer_name", "CREATE INDEX acks_by_dealer_name ON acks (dealer_id, name)"},
    {"downloads_pending_by_dealer",
     "CREATE INDEX downloads_pending_by_dealer ON downloads (dealer_id, downloaded_at, id)"},
    {"downloads_by_dealer_name",
     "CREATE INDEX downloads_by_dealer_name ON downloads (dealer_id, stored_name)"},
    {"acks_by_answer", "CREATE INDEX acks_by_answer ON acks (served_in)"},
    {"downloads_by_answer", "CREATE INDEX downloads_by_answer ON downloads (served_in)"},
    {"list_answers_by_dealer", "CREATE INDEX list_answers_by_dealer ON list_answers (dealer_id)"},
    {"orders_by_age", "CREATE INDEX orders_by_age ON orders (received_at)"},
    {"downloads_by_mark", "CREATE INDEX downloads_by_mark ON downloads (downloaded_at)"},
};

// Any number; every server process that opens the database holds it while it creates what
// is missing, so that two starting at once do not both create the same table. The exchanges
// never take it.
constexpr std::int64_t kSchemaLockKey = 0x7472762d736368;

bool PostgresHasRelation(Database& db, std::string_view name) {
    // A look-up in the catalog by name: it locks no table.
    Statement query(db, "SELECT to_regclass(?1) IS NOT NULL");
    return query.bind(1, name).step() && query.text(0) == "t";
}

bool HasTable(Database& db, std::string_view table) {
    if (db.backend() == Backend::Postgres) return PostgresHasRelation(db, table);
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    return query.bind(1, table).step();
}

// The version is one row of a table of its own, which reads the same on both backends.
// Found before anything is created; a database with the tables but without this one was
// made before versions were recorded.
std::int64_t FoundVersion(Database& db) {
    if (!HasTable(db, "dealers")) return 0;
    if (!HasTable(db, "store_version")) return 1;
    Statement query(db, "SELECT MAX(version) FROM store_version");
    return query.step() && !query.isNull(0) ? query.integer(0) : 1;
}

std::int64_t CheckedVersion(Database& db) {
    const std::int64_t found = FoundVersion(db);
    if (found > kStoreSchemaVersion) {
        throw std::runtime_error("the database has version " + std::to_string(found) +
                                 " of the tables, made by a newer trv-server; this one knows " +
                                 std::to_string(kStoreSchemaVersion));
    }
    return found;
}

void RecordVersion(Database& db) {
    db.execute("CREATE TABLE IF NOT EXISTS store_version (version INTEGER NOT NULL)");
    db.execute("DELETE FROM store_version");
    Statement(db, "INSERT INTO store_version (version) VALUES (?1)")
        .bind(1, kStoreSchemaVersion)
        .run();
}

std::int64_t CreateSqliteSchema(Database& db) {
    Transaction transaction(db);
    const std::int64_t found = CheckedVersion(db);
    db.execute(kSqliteSchema);
    for (const AddedColumn& added : kAddedColumns) {
        if (HasColumn(db, added.table, added.column)) continue;
        db.execute("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " +
                   std::string(added.column) + " " + std::string(added.definition));
    }
    db.execute(kSqliteIndexes);
    if (found != kStoreSchemaVersion) RecordVersion(db);
    transaction.commit();
    return found;
}

// Other processes may be serving the database already. "CREATE ... IF NOT EXISTS" would lock
// the table it names before it finds the object there (an index locks its table against
// writes), and a start that held one table while waiting for the next could lock itself out
// against an upload that holds them in the other order. So what exists is found in the
// catalog, which takes no table lock, and only what is missing is made, one statement and
// one transaction at a time, so that no start holds one table while it waits for another.
std::int64_t CreatePostgresSchema(Database& db) {
    Statement(db, "SELECT pg_advisory_lock(?1)").bind(1, kSchemaLockKey).step();
    struct Unlock {
        Database& db;
        ~Unlock() {
            try {
                Statement(db, "SELECT pg_advisory_unlock(?1)").bind(1, kSchemaLockKey).step();
            } catch (...) {
                // The lock goes with the session when the connection closes.
            }
        }
    } unlock{db};
    const std::int64_t found = CheckedVersion(db);
    db.execute(kPostgresCollation);
    for (const SchemaObject& object : kPostgresObjects) {
        if (!PostgresHasRelation(db, object.name)) db.execute(object.create);
    }
    for (const AddedColumn& added : kPostgresAddedColumns) {
        Statement query(db,
                        "SELECT 1 FROM information_schema.columns WHERE table_schema = "
                        "current_schema() AND table_name = ?1 AND column_name = ?2");
        if (query.bind(1, added.table).bind(2, added.column).step()) continue;
        db.execute("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " +
                   std::string(added.column) + " " + std::string(added.definition));
    }
    // Only the staged rows of an upload in progress are in it, so it stays small.
    if (!PostgresHasRelation(db, "orders_staged")) {
        db.execute("CREATE INDEX orders_staged ON orders (staged_in) WHERE staged_in IS NOT NULL");
    }
    if (found != kStoreSchemaVersion) {
        Transaction transaction(db);
        RecordVersion(db);
        transaction.commit();
    }
    return found;
}

}  // namespace

SchemaChange CreateStoreSchema(Database& db) {
    const std::int64_t found =
        db.backend() == Backend::Postgres ? CreatePostgresSchema(db) : CreateSqliteSchema(db);
    return {found, kStoreSchemaVersion};
}

}  // namespace trv::server
