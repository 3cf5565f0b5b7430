#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "Database.h"

namespace trv::server {

// Inserts rows by COPY ... FROM STDIN in PostgreSQL's binary form, sent in pieces of at most
// 64 KB: a value of megabytes goes out from the caller's bytes as it stands, so libpq's buffer
// never holds it whole (and keeps no such buffer afterwards). Throws with the server's message
// when the COPY fails; the connection is then ready for the ROLLBACK.
void CopyRowsIn(PGconn* conn, std::string_view table, const std::vector<std::string_view>& columns,
                std::size_t rows, const Database::RowValues& valuesOf);

}  // namespace trv::server
