#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Database.h"

namespace trv::server {

// Several connections to one database, for a process whose handlers run on many threads.
// lock() hands the calling thread a free connection (opening one while fewer than `size` are
// open, waiting for one to come back otherwise), and every call the thread makes on the pool
// until the hold goes runs on that connection: its statements, its transaction. So handlers
// that read go on beside one that writes or waits for a row lock, where one connection would
// make each wait for the other's statements.
class ConnectionPool final : public Database {
  public:
    using Connect = std::function<std::unique_ptr<Database>()>;

    // Opens the first connection at once, so that a database that cannot be reached fails
    // here; the others as they are needed.
    ConnectionPool(Connect connect, std::size_t size);
    ~ConnectionPool() override;

    Backend backend() const override { return backend_; }
    // Throws std::logic_error when the thread holds a connection of this pool already, which
    // it would wait for in vain.
    ConnectionHold lock() override;
    void execute(std::string_view sql) override { held().execute(sql); }
    void beginWrite() override { held().beginWrite(); }
    bool lockDealer(std::string_view dealerId) override { return held().lockDealer(dealerId); }
    // Every connection tells the same time; no hold is needed for it.
    std::int64_t now() override { return first_->now(); }
    void insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                    std::size_t rows, const RowValues& valuesOf) override {
        held().insertRows(table, columns, rows, valuesOf);
    }
    std::unique_ptr<PreparedStatement> takeStatement(std::string_view sql) override {
        return held().takeStatement(sql);
    }
    void keepStatement(std::string sql, std::unique_ptr<PreparedStatement> statement) override {
        held().keepStatement(std::move(sql), std::move(statement));
    }

    std::size_t size() const { return size_; }

  protected:
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override {
        return held().takeStatement(sql);
    }

  private:
    // The connection the calling thread holds; throws std::logic_error when it holds none.
    Database& held();
    void giveBack(Database* connection);

    Connect connect_;
    const std::size_t size_;
    Database* first_ = nullptr;
    Backend backend_ = Backend::Sqlite;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Database>> connections_;
    std::vector<Database*> free_;
    std::size_t opening_ = 0;
};

}  // namespace trv::server
