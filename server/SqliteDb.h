#pragma once

#include <atomic>
#include <string>

#include "Database.h"

struct sqlite3;

namespace trv::server {

// One SQLite connection to a file in WAL mode. Other processes (the command line while the
// server runs) are waited for by SQLite's busy timeout.
class SqliteDb : public Database {
  public:
    SqliteDb(const std::string& path, OpenMode mode);
    ~SqliteDb() override;

    Backend backend() const override { return Backend::Sqlite; }
    void execute(std::string_view sql) override;
    void beginWrite() override;
    bool lockDealer(std::string_view dealerId) override;
    std::int64_t now() override;

    // Transactions this connection committed that wrote something.
    std::int64_t writeCommits() const { return writeCommits_; }

  protected:
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;

  private:
    sqlite3* db_ = nullptr;
    std::atomic<std::int64_t> writeCommits_{0};
};

}  // namespace trv::server
