#pragma once

#include <memory>
#include <string>

#include "Database.h"

namespace trv::server {

// Opens `target`: a postgresql:// (or postgres://) connection URI, or else the path of a
// SQLite file. The one place outside the backends that knows both of them.
std::unique_ptr<Database> OpenDatabase(const std::string& target, Database::OpenMode mode);

}  // namespace trv::server
