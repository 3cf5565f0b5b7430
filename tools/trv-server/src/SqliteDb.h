#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace trv {

// One SQLite connection. The server's handlers run on a thread pool, so every use goes
// through lock(); other processes (the command line while the server runs) are waited for
// by SQLite's busy timeout.
class SqliteDb {
  public:
    enum class OpenMode { kCreate, kExisting };

    SqliteDb(const std::string& path, OpenMode mode);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // Runs statements without parameters (schema, pragmas, transaction control).
    void execute(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

// A prepared statement; values are always bound, never spliced into the SQL text.
class Statement {
  public:
    Statement(SqliteDb& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bind(int index, std::int64_t number);
    Statement& bindNull(int index);

    // Returns true while a row is available.
    bool step();
    void run();  // steps once, for statements that give no rows
    // Makes the statement ready to run again; bound values stay until bound anew.
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless commit() was reached; the caller holds the connection's lock.
class Transaction {
  public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    void commit();

  private:
    SqliteDb& db_;
    bool done_ = false;
};

}  // namespace trv
