#pragma once

#include "Database.h"

namespace trv::server {

// Creates the store's tables, columns and indexes where they are missing, in the dialect of
// the database's backend; the caller holds the connection's lock.
void CreateStoreSchema(Database& db);

}  // namespace trv::server
