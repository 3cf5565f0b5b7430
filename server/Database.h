#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trv::server {

// One statement prepared on a connection of a backend. Values are always bound, never
// spliced into the SQL text; parameters are written ?1, ?2, ... whatever the backend.
class PreparedStatement {
  public:
    virtual ~PreparedStatement() = default;

    virtual void bindText(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, std::string_view bytes) = 0;
    // The same without a copy: the caller keeps the bytes until the statement has run (for
    // an upload's files, which live in its body).
    virtual void bindTextView(int index, std::string_view text) = 0;
    virtual void bindBlobView(int index, std::string_view bytes) = 0;
    virtual void bindInteger(int index, std::int64_t number) = 0;
    virtual void bindNull(int index) = 0;
    // Runs the statement on the first call after a reset; true while a row is available.
    virtual bool step() = 0;
    // Ready to run again; bound values stay until bound anew.
    virtual void reset() = 0;
    // Ready to run again with nothing bound (so a kept statement holds no large value).
    virtual void clear() = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    // Rows the last run inserted, changed or deleted.
    virtual std::int64_t changes() const = 0;
};

enum class Backend { Sqlite, Postgres };

// One value of a row for Database::insertRows. Text and bytes are the caller's, not copied.
struct RowValue {
    enum class Kind { Null, Text, Blob, Integer };
    Kind kind = Kind::Null;
    std::string_view bytes;   // Text, Blob
    std::int64_t number = 0;  // Integer
};

// A thread's use of a database connection, from Database::lock() until it goes: the lock of a
// single connection, or a connection taken from a pool and given back.
class ConnectionHold {
  public:
    ConnectionHold() = default;
    explicit ConnectionHold(std::function<void()> release) : release_(std::move(release)) {}
    ~ConnectionHold() {
        if (release_) release_();
    }
    ConnectionHold(ConnectionHold&& other) noexcept
        : release_(std::exchange(other.release_, nullptr)) {}
    ConnectionHold(const ConnectionHold&) = delete;
    ConnectionHold& operator=(const ConnectionHold&) = delete;
    ConnectionHold& operator=(ConnectionHold&&) = delete;

  private:
    std::function<void()> release_;
};

// The server's database: SQLite in a file or PostgreSQL, through one connection or a pool of
// them (ConnectionPool). The server's handlers run on several threads, so every use goes
// through lock(), which gives the calling thread a connection of its own until the hold
// goes. Statements are prepared once per connection and kept for the next use of the same
// SQL text.
class Database {
  public:
    enum class OpenMode { Create, Existing };

    virtual ~Database() = default;
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A single connection is locked; a pool hands the thread one of its connections.
    virtual ConnectionHold lock();

    virtual Backend backend() const = 0;
    // Runs statements without parameters (schema, transaction control).
    virtual void execute(std::string_view sql) = 0;
    // Starts a transaction that writes. SQLite takes the file's write lock at once, which
    // orders every writer; PostgreSQL orders writers of one dealer by the dealer's row lock
    // (see lockDealer).
    virtual void beginWrite() = 0;
    // Inside a write transaction: waits for every other writer of that dealer's queues and
    // keeps them waiting until the transaction ends. False when there is no such dealer.
    virtual bool lockDealer(std::string_view dealerId) = 0;
    // Seconds since the epoch by the database's clock, so that several server processes on
    // several machines agree on ages and expiries.
    virtual std::int64_t now() = 0;

    // Fills in the values of one row (as many as there are columns).
    using RowValues = std::function<void(std::size_t row, std::vector<RowValue>& values)>;
    // Inserts `rows` rows into `table` (the caller's own SQL names, never outside input),
    // without copies of their values: the caller keeps the bytes until it returns, and holds
    // lock() and a transaction. Here a prepared INSERT for each row; SqliteDb writes a large
    // last value into its row in pieces, and PostgresDb sends the rows as one COPY, so that
    // neither library holds a value of megabytes a second time.
    virtual void insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                            std::size_t rows, const RowValues& valuesOf);

    // A kept statement for the SQL text, or a new one; the caller holds lock().
    virtual std::unique_ptr<PreparedStatement> takeStatement(std::string_view sql);
    // Gives a statement back for the next use of its SQL text.
    virtual void keepStatement(std::string sql, std::unique_ptr<PreparedStatement> statement);

  protected:
    virtual std::unique_ptr<PreparedStatement> prepare(std::string_view sql) = 0;
    // Drops the kept statements; a backend calls it before it closes its connection.
    void dropStatements() { kept_.clear(); }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<PreparedStatement>>> kept_;
};

// Whether `target` is a postgresql:// (or postgres://) connection URI rather than the path of
// a SQLite file (see OpenDatabase).
bool IsPostgresUri(std::string_view target);
// The target as it may be shown: a URI's password (before the host or as a parameter)
// becomes ***.
std::string ShownTarget(std::string_view target);

// What Database::insertRows runs for each row, and how it binds a value there.
std::string InsertRowSql(std::string_view table, const std::vector<std::string_view>& columns);
void BindRowValue(PreparedStatement& statement, int index, const RowValue& value);

// A statement for one use; it goes back to its connection's kept statements afterwards.
class Statement {
  public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    // Not copied: the bytes must stay until this Statement goes.
    Statement& bindView(int index, std::string_view text);
    Statement& bindBlobView(int index, std::string_view bytes);
    Statement& bind(int index, std::int64_t number);
    Statement& bindNull(int index);

    bool step() { return statement_->step(); }
    void run() { statement_->step(); }  // for statements that give no rows
    void reset() { statement_->reset(); }
    std::string text(int column) const { return statement_->text(column); }
    std::int64_t integer(int column) const { return statement_->integer(column); }
    bool isNull(int column) const { return statement_->isNull(column); }
    std::int64_t changes() const { return statement_->changes(); }

  private:
    Database& db_;
    std::string sql_;
    std::unique_ptr<PreparedStatement> statement_;
};

// Rolls back unless commit() was reached; the caller holds the connection's lock.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace trv::server
