#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "CliFixture.h"
#include "Database.h"
#include "SqliteDb.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

class DataAtRestTest : public test::CliTest {
  protected:
    std::string newDatabase() { return (database.folder() / "new.db").string(); }
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// The database holds password hashes, session tokens and orders: neither it nor the
// journal files beside it may be readable by anyone but its owner, whatever the umask.
TEST_F(DataAtRestTest, TheDatabaseAndItsSideFilesAreTheOwnersOnly) {
    const mode_t before = umask(022);
    const std::string db = newDatabase();
    ASSERT_EQ(run({"init", "--db", db}).code, 0);
    SqliteDb writer(db, Database::OpenMode::Existing);
    TrvStore store(writer, 600);
    store.addDealer("D1", "pw", AccountState::Active, CreditState::Ok);
    umask(before);
    for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(ModeOf(file), 0600u) << file;
    }
}

}  // namespace
}  // namespace trv::server
