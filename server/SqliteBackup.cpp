/*
 * Makes a snapshot of a SQLite database in a temporary file and puts it in place of the target
 * once it has passed its checks. The order carries the guarantee: copy, leave WAL mode, check,
 * close, flush, rename, then flush the folder. A failure along the way throws, and the temporary
 * file is removed before the error goes on to the caller.
 */
#include "SqliteBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace trv::server {

namespace {

// How long a step waits for a writer that holds the file (a checkpoint, say) before it
// tries again, and how often.
constexpr int kBusyPauseMs = 50;
// Together with the pause this gives 50 ms x 200 = 10 seconds, which Open also uses as SQLite's
// own busy timeout.
constexpr int kBusyRetries = 200;

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle Open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite usually hands back a connection even when opening fails. Owning it before the result
    // is looked at lets the error text be read from it and still closes it on the throw.
    SqliteHandle handle(db);
    if (result != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path + ": " +
                                 (db ? sqlite3_errmsg(db) : "no memory"));
    }
    sqlite3_busy_timeout(db, kBusyPauseMs * kBusyRetries);
    return handle;
}

void Execute(sqlite3* db, const std::string& sql, const std::string& what) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied into a string first, because the next line frees SQLite's buffer.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(what + ": " + message);
    }
}

void CheckCopy(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot check the copy: ") + sqlite3_errmsg(db));
    }
    std::string verdict;
    // A sound database answers with the single row "ok", otherwise the rows describe problems.
    // Only the first is read, and no row at all leaves the verdict empty, which fails as well.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        verdict = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    if (verdict != "ok") throw std::runtime_error("the copy does not check out: " + verdict);
}

void FlushToDisk(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        // The text is taken before close, which may change errno.
        const std::string message = std::strerror(errno);
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot flush " + path + " to disk: " + message);
    }
    close(fd);
}

// A file of our own beside the target, readable by its owner only.
std::string CreateTemporaryBeside(const std::string& target) {
    // mkstemp replaces the six X's in place, so the string holds the real name afterwards. Staying
    // in the target's folder keeps the later rename within one file system.
    std::string pattern = target + ".partial-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("cannot write beside " + target + ": " + std::strerror(errno));
    // The empty file only reserves the name; SQLite opens it again by path and treats it as a new,
    // empty database.
    close(fd);
    return pattern;
}

void CopyInto(sqlite3* source, sqlite3* copy) {
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (backup == nullptr) {
        throw std::runtime_error(std::string("cannot start the backup: ") + sqlite3_errmsg(copy));
    }
    int result = SQLITE_OK;
    // One step copies every page under one read transaction, which is what makes the copy
    // a snapshot; a busy or locked answer is waited out and tried again.
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
        sqlite3_sleep(kBusyPauseMs);
    }
    // Called whatever the step returned, since it releases the backup object. The step's own
    // result is kept for the test below, where being still busy after the last attempt counts as
    // failure.
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(std::string("backup failed: ") + sqlite3_errstr(result));
    }
}

}  // namespace

void BackUpSqliteDatabase(const std::string& source, const std::string& target) {
    if (!std::filesystem::is_regular_file(source)) {
        throw std::runtime_error("no database " + source);
    }
    // Opened before the temporary file is made, so a source that cannot be opened leaves nothing
    // to remove.
    const SqliteHandle from = Open(source, SQLITE_OPEN_READONLY);
    const std::string partial = CreateTemporaryBeside(target);
    try {
        {
            // The inner block closes this connection before the file is flushed and renamed.
            const SqliteHandle copy = Open(partial, SQLITE_OPEN_READWRITE);
            CopyInto(from.get(), copy.get());
            // The copy stands alone: its pages are in the file, not in a -wal beside it.
            Execute(copy.get(), "PRAGMA journal_mode = DELETE", "cannot finish the copy");
            CheckCopy(copy.get());
        }
        // The contents must be on disk before the name changes, or a power failure could leave the
        // target's name on incomplete data.
        FlushToDisk(partial, O_RDONLY);
        std::filesystem::rename(partial, target);
        // Made absolute first, because a bare name such as "copy.db" has an empty parent path.
        const std::filesystem::path folder = std::filesystem::absolute(target).parent_path();
        // The rename is a change to the folder, so the folder needs a flush of its own to make it
        // last.
        FlushToDisk(folder.string(), O_RDONLY | O_DIRECTORY);
    } catch (...) {
        std::error_code ignored;
        // The error_code form does not throw for a file that cannot be removed, so the original
        // exception is the one passed on.
        std::filesystem::remove(partial, ignored);
        std::filesystem::remove(partial + "-journal", ignored);
        throw;
    }
}

}  // namespace trv::server
