#include "SqliteDb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace trv::server {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// A value larger than this is written into its row in pieces of this size.
constexpr std::size_t kBlobPiece = 64 * 1024;

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no memory"));
}

// SQLite binds NULL for a null pointer, which an empty view may hold.
const char* NotNull(std::string_view value) {
    return value.data() == nullptr ? "" : value.data();
}

class SqliteStatement : public PreparedStatement {
  public:
    SqliteStatement(sqlite3* db, std::mutex& writers, std::string_view sql)
        : db_(db), writers_(writers) {
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            Fail(db_, "cannot prepare statement");
        }
        writes_ = sqlite3_stmt_readonly(stmt_) == 0;
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindText(int index, std::string_view text) override {
        bindTextAs(index, text, SQLITE_TRANSIENT);
    }
    void bindBlob(int index, std::string_view bytes) override {
        bindBlobAs(index, bytes, SQLITE_TRANSIENT);
    }
    void bindTextView(int index, std::string_view text) override {
        bindTextAs(index, text, SQLITE_STATIC);
    }
    void bindBlobView(int index, std::string_view bytes) override {
        bindBlobAs(index, bytes, SQLITE_STATIC);
    }
    void bindInteger(int index, std::int64_t number) override {
        if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) Fail(db_, "cannot bind integer");
    }
    // A value of `size` zero bytes, to be written over later (see SqliteDb::insertRows).
    void bindZeros(int index, std::size_t size) {
        if (sqlite3_bind_zeroblob64(stmt_, index, size) != SQLITE_OK) {
            Fail(db_, "cannot bind zeros");
        }
    }
    void bindNull(int index) override {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "cannot bind null");
    }
    bool step() override {
        // A write outside a transaction is a transaction of its own: it takes the writers'
        // turn until it is done (a transaction holds the turn already).
        if (writes_ && !turn_.owns_lock() && sqlite3_get_autocommit(db_) != 0) {
            turn_ = std::unique_lock(writers_);
        }
        const int result = sqlite3_step(stmt_);
        if (result == SQLITE_ROW) return true;
        if (turn_.owns_lock()) turn_.unlock();
        if (result == SQLITE_DONE) {
            changes_ = sqlite3_changes64(db_);
            return false;
        }
        Fail(db_, "statement failed");
    }
    void reset() override {
        sqlite3_reset(stmt_);
        if (turn_.owns_lock()) turn_.unlock();
    }
    void clear() override {
        reset();
        sqlite3_clear_bindings(stmt_);
    }
    std::string text(int column) const override {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        if (data == nullptr) return {};
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const override {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    std::int64_t changes() const override { return changes_; }

  private:
    // SQLITE_TRANSIENT copies the value; SQLITE_STATIC reads it where it is when the
    // statement runs.
    void bindTextAs(int index, std::string_view text, sqlite3_destructor_type keep) {
        if (sqlite3_bind_text(stmt_, index, NotNull(text), static_cast<int>(text.size()), keep) !=
            SQLITE_OK) {
            Fail(db_, "cannot bind text");
        }
    }
    void bindBlobAs(int index, std::string_view bytes, sqlite3_destructor_type keep) {
        if (sqlite3_bind_blob(stmt_, index, NotNull(bytes), static_cast<int>(bytes.size()), keep) !=
            SQLITE_OK) {
            Fail(db_, "cannot bind blob");
        }
    }

    sqlite3* db_;
    std::mutex& writers_;
    std::unique_lock<std::mutex> turn_;
    bool writes_ = false;
    sqlite3_stmt* stmt_ = nullptr;
    std::int64_t changes_ = 0;
};

// The file made before SQLite opens it, readable by its owner only: it holds password
// hashes, session tokens and orders. SQLite gives the -wal and -shm files it makes later the
// database file's mode, so they follow. An existing file is left as it is.
void CreateOwnerOnlyFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    } else if (errno != EEXIST) {
        throw std::runtime_error("cannot create database " + path + ": " + std::strerror(errno));
    }
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, OpenMode mode, std::shared_ptr<std::mutex> writers)
    : writers_(std::move(writers)) {
    if (mode == OpenMode::Create && path != ":memory:" && !path.empty()) CreateOwnerOnlyFile(path);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::Create) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "no memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_commit_hook(
        db_,
        [](void* counter) {
            ++*static_cast<std::atomic<std::int64_t>*>(counter);
            return 0;
        },
        &writeCommits_);
    execute("PRAGMA foreign_keys = ON");
    // WAL lets the command line read and write while the server holds the file open, and
    // lets a reader go on while another process writes.
    execute("PRAGMA journal_mode = WAL");
}

SqliteDb::~SqliteDb() {
    dropStatements();
    sqlite3_close(db_);
}

void SqliteDb::execute(std::string_view sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
    endTurnOutsideTransaction();
    if (result != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("database statement failed: " + message);
    }
}

void SqliteDb::beginWrite() {
    std::unique_lock turn(*writers_);
    execute("BEGIN IMMEDIATE");
    writing_ = std::move(turn);
}

void SqliteDb::endTurnOutsideTransaction() {
    // A failed COMMIT leaves the transaction open, and its turn with it, for the ROLLBACK.
    if (writing_.owns_lock() && sqlite3_get_autocommit(db_) != 0) writing_.unlock();
}

bool SqliteDb::lockDealer(std::string_view dealerId) {
    // BEGIN IMMEDIATE has ordered all writers of the file already.
    Statement find(*this, "SELECT 1 FROM dealers WHERE id = ?1");
    return find.bind(1, dealerId).step();
}

std::int64_t SqliteDb::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SqliteDb::insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                          std::size_t rows, const RowValues& valuesOf) {
    const std::string sql = InsertRowSql(table, columns);
    std::unique_ptr<PreparedStatement> prepared = takeStatement(sql);
    // This connection's own statements are all SqliteStatements (see prepare).
    auto& insert = static_cast<SqliteStatement&>(*prepared);
    std::vector<RowValue> values(columns.size());
    const int last = static_cast<int>(columns.size());
    for (std::size_t row = 0; row < rows; ++row) {
        valuesOf(row, values);
        for (int index = 1; index < last; ++index) {
            BindRowValue(insert, index, values[static_cast<std::size_t>(index - 1)]);
        }
        const RowValue& tail = values.back();
        const bool inPieces = tail.kind == RowValue::Kind::Blob && tail.bytes.size() > kBlobPiece;
        if (inPieces) {
            insert.bindZeros(last, tail.bytes.size());
        } else {
            BindRowValue(insert, last, tail);
        }
        insert.step();
        insert.reset();
        if (inPieces) {
            writeOver(table, columns.back(), sqlite3_last_insert_rowid(db_), tail.bytes);
        }
    }
    keepStatement(sql, std::move(prepared));
}

void SqliteDb::writeOver(std::string_view table, std::string_view column, std::int64_t rowId,
                         std::string_view bytes) {
    sqlite3_blob* blob = nullptr;
    const std::string tableName(table);
    const std::string columnName(column);
    if (sqlite3_blob_open(db_, "main", tableName.c_str(), columnName.c_str(), rowId, 1, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        Fail(db_, "cannot open a stored value");
    }
    for (std::size_t offset = 0; offset < bytes.size(); offset += kBlobPiece) {
        const std::size_t size = std::min(kBlobPiece, bytes.size() - offset);
        if (sqlite3_blob_write(blob, bytes.data() + offset, static_cast<int>(size),
                               static_cast<int>(offset)) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            Fail(db_, "cannot write a stored value");
        }
    }
    if (sqlite3_blob_close(blob) != SQLITE_OK) Fail(db_, "cannot write a stored value");
}

std::unique_ptr<PreparedStatement> SqliteDb::prepare(std::string_view sql) {
    return std::make_unique<SqliteStatement>(db_, *writers_, sql);
}

}  // namespace trv::server
