#pragma once

#include <string>

namespace trv::server {

// Copies the SQLite database at `source` to `target` as one consistent snapshot, while
// servers and commands go on using it: SQLite's online backup reads the file and its -wal
// together, so what a plain copy of the file would miss (commits not yet checkpointed) is
// in the copy. The copy is written beside `target` under a temporary name, checked, flushed
// to disk and then renamed over `target`, so `target` is never half a database; it is
// readable by its owner only and needs no -wal file of its own. Throws on failure, leaving
// `target` as it was.
void BackUpSqliteDatabase(const std::string& source, const std::string& target);

}  // namespace trv::server
