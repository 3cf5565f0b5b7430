#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "CliFixture.h"
#include "Database.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using test::CliRun;

class BackupTest : public test::CliTest {};

// Orders a running server stored are in its -wal file until a checkpoint; a copy of the
// database file alone misses them, a backup must not.
TEST_F(BackupTest, CopiesWhatTheServerCommittedWhileItStillHoldsTheFile) {
    TrvStore store(database.db(), 600);
    store.addDealer("D1", "pw", AccountState::Active, CreditState::Ok);
    store.storeOrders("D1", {{"A1.TXT", "one"}, {"A2.TXT", "two"}, {"A3.TXT", "three"}}, false);
    ASSERT_GT(std::filesystem::file_size(database.path() + "-wal"), 0u);

    const std::string copy = (database.folder() / "backup.db").string();
    writeFile("backup.db", "yesterday's backup");
    const CliRun backup = run({"backup", "--db", database.path(), "--to", copy});
    ASSERT_EQ(backup.code, 0) << backup.err;

    EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
    struct stat info {};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SqliteDb restored(copy, Database::OpenMode::Existing);
    EXPECT_EQ(TrvStore(restored, 600).listOrders(std::nullopt).size(), 3u);
    EXPECT_TRUE(TrvStore(restored, 600).checkPassword("D1", "pw"));
}

TEST_F(BackupTest, LeavesTheTargetAsItWasWhenItCannot) {
    const std::string copy = writeFile("backup.db", "yesterday's backup");
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"backup", "--db", (database.folder() / "none.db").string(), "--to", copy}, 1},
        {{"backup", "--db", "postgresql://trv@db/trv", "--to", copy}, 1},
        {{"backup", "--db", database.path()}, 2},
    };
    for (const auto& [args, code] : cases) {
        const CliRun failed = run(args);
        EXPECT_EQ(failed.code, code) << args[2] << ": " << failed.err;
    }
    EXPECT_NE(run({"backup", "--db", "postgresql://trv@db/trv", "--to", copy}).err.find("pg_dump"),
              std::string::npos);
    std::ifstream kept(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "yesterday's backup");
    for (const auto& entry : std::filesystem::directory_iterator(database.folder())) {
        EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos)
            << entry.path();
    }
}

}  // namespace
}  // namespace trv::server
