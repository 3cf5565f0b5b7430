#include "OpenDatabase.h"

#include "PostgresDb.h"
#include "SqliteDb.h"

namespace trv::server {

std::unique_ptr<Database> OpenDatabase(const std::string& target, Database::OpenMode mode) {
    if (IsPostgresUri(target)) return std::make_unique<PostgresDb>(target);
    return std::make_unique<SqliteDb>(target, mode);
}

}  // namespace trv::server
