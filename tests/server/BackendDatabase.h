#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Database.h"

namespace trv::server::test {

std::string BackendName(Backend backend);

// A fresh database with the store's schema on either backend: a SQLite file in a temporary
// folder, or a new database in the test program's PostgreSQL cluster.
class BackendDatabase {
  public:
    // nullptr when the backend cannot run here, with the reason in `why`.
    static std::unique_ptr<BackendDatabase> make(Backend backend, std::string& why);

    virtual ~BackendDatabase() = default;
    virtual Database& db() = 0;
    // What `trv-server --db` takes to reach the same database.
    virtual std::string target() const = 0;

    // Makes every insert into the table fail, as a full disk would, until allowInserts.
    void failInserts(std::string_view table);
    void allowInserts(std::string_view table);
};

}  // namespace trv::server::test
