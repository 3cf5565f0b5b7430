#pragma once

#include <atomic>
#include <string>

#include "Database.h"

struct pg_conn;

namespace trv::server {

// One connection to a PostgreSQL server, opened from a postgresql:// URI. Several server
// processes may share the database: writers of one dealer's queues are ordered by that
// dealer's row lock, and times come from the database's clock.
class PostgresDb : public Database {
  public:
    explicit PostgresDb(const std::string& uri);
    ~PostgresDb() override;

    Backend backend() const override { return Backend::Postgres; }
    void execute(std::string_view sql) override;
    void beginWrite() override;
    bool lockDealer(std::string_view dealerId) override;
    std::int64_t now() override;
    // By COPY (see PostgresCopy.h).
    void insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                    std::size_t rows, const RowValues& valuesOf) override;

  protected:
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;

  private:
    friend class PostgresStatement;

    // Opens the connection again when the server dropped it (a restart, say), so that one
    // lost connection fails only the requests that were using it.
    void reconnectIfLost();
    // What every session is set to once it is open.
    void configureSession();

    pg_conn* conn_ = nullptr;
    std::int64_t session_ = 0;  // counts the connection's openings
    bool inTransaction_ = false;
    std::int64_t nextStatement_ = 0;
    // The database's clock less this machine's, measured when the connection opened.
    std::atomic<std::int64_t> clockOffset_{0};
};

}  // namespace trv::server
