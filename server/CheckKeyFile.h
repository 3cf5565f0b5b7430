#pragma once

#include <string>

#include "PasswordCheckCache.h"

namespace trv::server {

// The key under which passed password checks are kept in the database: 32 random bytes as
// hex in a file of its own (not accessible to group or others). The first server to need it
// makes the file; every process that serves one database needs the same file. Whoever holds
// both this key and the database can test guesses of those passwords quickly, so the file
// never goes where the database's backups go.
CheckKey LoadOrCreateCheckKey(const std::string& path);

}  // namespace trv::server
