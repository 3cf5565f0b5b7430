#include "BackendDatabase.h"

#include "PostgresCluster.h"
#include "PostgresDb.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server::test {

namespace {

class SqliteTestDatabase : public BackendDatabase {
  public:
    Database& db() override { return database_.db(); }
    std::string target() const override { return database_.path(); }

  private:
    TestDatabase database_;
};

class PostgresTestDatabase : public BackendDatabase {
  public:
    explicit PostgresTestDatabase(std::string uri) : uri_(std::move(uri)), db_(uri_) {
        TrvStore::createSchema(db_);
    }
    Database& db() override { return db_; }
    std::string target() const override { return uri_; }

  private:
    std::string uri_;
    PostgresDb db_;
};

}  // namespace

std::string BackendName(Backend backend) {
    return backend == Backend::Postgres ? "PostgreSQL" : "SQLite";
}

std::unique_ptr<BackendDatabase> BackendDatabase::make(Backend backend, std::string& why) {
    if (backend == Backend::Sqlite) return std::make_unique<SqliteTestDatabase>();
    PostgresCluster* cluster = PostgresCluster::shared(why);
    if (cluster == nullptr) return nullptr;
    return std::make_unique<PostgresTestDatabase>(cluster->createDatabase());
}

void BackendDatabase::failInserts(std::string_view table) {
    const std::string name(table);
    auto lock = db().lock();
    if (db().backend() == Backend::Sqlite) {
        db().execute("CREATE TRIGGER fail_insert BEFORE INSERT ON " + name +
                     " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        return;
    }
    db().execute(
        "CREATE OR REPLACE FUNCTION fail_insert() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RAISE EXCEPTION 'disk full'; END$$");
    db().execute("CREATE TRIGGER fail_insert BEFORE INSERT ON " + name +
                 " FOR EACH ROW EXECUTE FUNCTION fail_insert()");
}

void BackendDatabase::allowInserts(std::string_view table) {
    auto lock = db().lock();
    if (db().backend() == Backend::Sqlite) {
        db().execute("DROP TRIGGER fail_insert");
    } else {
        db().execute("DROP TRIGGER fail_insert ON " + std::string(table));
    }
}

}  // namespace trv::server::test
