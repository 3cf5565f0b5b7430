#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Database.h"

struct sqlite3;

namespace trv::server {

// One SQLite connection to a file in WAL mode. Other processes (the command line while the
// server runs) are waited for by SQLite's busy timeout. Connections of one process to one file
// share `writers`: a write transaction, or a statement that writes outside one, holds it, so
// writers of the process take turns there and readers never wait.
class SqliteDb : public Database {
  public:
    SqliteDb(const std::string& path, OpenMode mode,
             std::shared_ptr<std::mutex> writers = std::make_shared<std::mutex>());
    ~SqliteDb() override;

    Backend backend() const override { return Backend::Sqlite; }
    void execute(std::string_view sql) override;
    void beginWrite() override;
    bool lockDealer(std::string_view dealerId) override;
    std::int64_t now() override;
    // A large last value (an order's contents) goes in as zeros and is then written over in
    // pieces, so that SQLite never builds the row whole in memory; that takes the table's
    // last column to be that value.
    void insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                    std::size_t rows, const RowValues& valuesOf) override;

    // Transactions this connection committed that wrote something.
    std::int64_t writeCommits() const { return writeCommits_; }

  protected:
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;

  private:
    // Lets the writers' turn go once no transaction is open any more.
    void endTurnOutsideTransaction();
    // Writes `bytes` over the zeros of the value in that row and column, a piece at a time.
    void writeOver(std::string_view table, std::string_view column, std::int64_t rowId,
                   std::string_view bytes);

    sqlite3* db_ = nullptr;
    std::shared_ptr<std::mutex> writers_;
    std::unique_lock<std::mutex> writing_;  // the turn of this connection's write transaction
    std::atomic<std::int64_t> writeCommits_{0};
};

}  // namespace trv::server
