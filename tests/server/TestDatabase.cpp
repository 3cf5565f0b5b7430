#include "TestDatabase.h"

#include <cstdlib>
#include <stdexcept>

#include "TrvStore.h"

namespace trv::server::test {

TestDatabase::TestDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trv-server-test-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    path_ = (folder_ / "trv.db").string();
    db_ = std::make_unique<SqliteDb>(path_, Database::OpenMode::Create);
    TrvStore::createSchema(*db_);
}

TestDatabase::~TestDatabase() {
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace trv::server::test
