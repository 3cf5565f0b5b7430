#include "OpenDatabase.h"

#include <mutex>

#include "PostgresDb.h"
#include "SqliteDb.h"

namespace trv::server {

std::unique_ptr<Database> OpenDatabase(const std::string& target, Database::OpenMode mode) {
    if (IsPostgresUri(target)) return std::make_unique<PostgresDb>(target);
    return std::make_unique<SqliteDb>(target, mode);
}

std::unique_ptr<ConnectionPool> OpenConnectionPool(const std::string& target, std::size_t size) {
    if (IsPostgresUri(target)) {
        return std::make_unique<ConnectionPool>(
            [target]() -> std::unique_ptr<Database> {
                return std::make_unique<PostgresDb>(target);
            },
            size);
    }
    // One writer at a time within the process: a writer waits here for its turn instead of
    // sleeping in SQLite's busy handler for another connection's write lock.
    auto writers = std::make_shared<std::mutex>();
    return std::make_unique<ConnectionPool>(
        [target, writers]() -> std::unique_ptr<Database> {
            return std::make_unique<SqliteDb>(target, Database::OpenMode::Existing, writers);
        },
        size);
}

}  // namespace trv::server
