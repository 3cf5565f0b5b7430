#pragma once

#include <cstdint>

#include "Database.h"

namespace trv::server {

// The version of the store's tables this server makes. 1 stands for the databases made
// before versions were recorded.
inline constexpr std::int64_t kStoreSchemaVersion = 2;

// What CreateStoreSchema found and left: `from` is 0 for a database without the store's
// tables.
struct SchemaChange {
    std::int64_t from = 0;
    std::int64_t to = kStoreSchemaVersion;
};

// Creates the store's tables, columns and indexes where they are missing, in the dialect of
// the database's backend, and records the version; the caller holds the connection's lock.
// Throws for a database a newer server made, which this one must not change.
SchemaChange CreateStoreSchema(Database& db);

}  // namespace trv::server
