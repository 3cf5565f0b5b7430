#pragma once

#include <memory>
#include <string>

#include "ConnectionPool.h"
#include "Database.h"

namespace trv::server {

// The one place outside the backends that knows both of them: a database named by `--db` is a
// postgresql:// (or postgres://) connection URI, or else the path of a SQLite file.

// Opens `target`.
std::unique_ptr<Database> OpenDatabase(const std::string& target, Database::OpenMode mode);

// A pool of `size` connections to `target`, which must exist. SQLite's connections read side
// by side and take turns to write within the process.
std::unique_ptr<ConnectionPool> OpenConnectionPool(const std::string& target, std::size_t size);

}  // namespace trv::server
