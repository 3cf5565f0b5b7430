#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "SqliteDb.h"

namespace trv::server::test {

// A fresh database file with the schema, in a folder removed with the object.
class TestDatabase {
  public:
    TestDatabase();
    ~TestDatabase();

    const std::string& path() const { return path_; }
    SqliteDb& db() { return *db_; }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<SqliteDb> db_;
};

}  // namespace trv::server::test
