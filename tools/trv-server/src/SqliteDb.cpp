/*
 * Wraps an SQLite connection, its statements and its transactions so that failures become
 * exceptions and destructors release what was taken. A Statement is prepared, bound and stepped,
 * and its columns are read while it stands on a row. It keeps the connection's raw handle, so it
 * must be destroyed before its SqliteDb.
 */
#include "SqliteDb.h"

#include <sqlite3.h>

#include <stdexcept>

namespace trv {

namespace {

// How long a call waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// SQLite's message describes the latest call on the connection, so call this before making
// another.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no memory"));
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, OpenMode mode) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    // Without this flag a missing file is an error instead of a new, empty database.
    if (mode == OpenMode::kCreate) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // Copied before the close, because the text belongs to the connection. A failed open
        // usually still leaves a handle that must be closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "no memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite keeps this setting per connection, so it is needed at every open.
    execute("PRAGMA foreign_keys = ON");
    // WAL lets the command line read and write while the server holds the file open.
    execute("PRAGMA journal_mode = WAL");
}

SqliteDb::~SqliteDb() {
    sqlite3_close(db_);
}

void SqliteDb::execute(std::string_view sql) {
    char* error = nullptr;
    // The copy supplies the terminating NUL that sqlite3_exec needs and a view may lack.
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("database statement failed: " + message);
    }
}

// Belongs to the connection, not to a statement, so read it before another insert runs.
std::int64_t SqliteDb::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDb::changes() const {
    return sqlite3_changes(db_);
}

Statement::Statement(SqliteDb& db, std::string_view sql) : db_(db.handle()) {
    // Only the first statement in sql is compiled; execute() runs several.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        Fail(db_, "cannot prepare statement");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so text may go away after the call.
    // Parameter indexes start at 1.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(db_, "cannot bind text");
    }
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(db_, "cannot bind blob");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) Fail(db_, "cannot bind integer");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "cannot bind null");
    return *this;
}

// True means a row is ready to read, false that the statement has finished.
bool Statement::step() {
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(db_, "statement failed");
}

void Statement::run() {
    // Any row is ignored. One step completes a plain insert, update or delete, but a query only
    // reaches its first row.
    step();
}

void Statement::reset() {
    // Bindings survive a reset. The result is ignored because it repeats the error of the last
    // step, which has already thrown.
    sqlite3_reset(stmt_);
}

std::string Statement::text(int column) const {
    // Reading as a blob with its size keeps embedded NULs. The pointer is valid only until the
    // next step or reset, hence the copy; NULL and an empty blob both give an empty string.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// NULL reads as 0 here; isNull() tells the two apart.
std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Transaction::Transaction(SqliteDb& db) : db_(db) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at
    // the first write. SQLite does not nest BEGIN, so a second Transaction on the same connection
    // throws.
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.execute("ROLLBACK");
        } catch (...) {
            // Nothing more can be done in a destructor; SQLite rolls back on close anyway.
        }
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    // Set only after COMMIT succeeded; if that throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace trv
