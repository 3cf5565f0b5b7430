// The version of the store's tables: what init and serve say when they bring an older
// database up to date, and a newer database left alone, on both backends.

#include <gtest/gtest.h>

#include <sstream>

#include "BackendDatabase.h"
#include "Cli.h"
#include "StoreSchema.h"

namespace trv::server {
namespace {

struct Ran {
    int code;
    std::string out;
    std::string err;
};

Ran RunCommand(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const auto environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == "TRV_SERVICE_PASSWORD") return "svc";
        return std::nullopt;
    };
    CliContext context{in, out, err, environment, [] { return ServeSignal::Stop; }, ""};
    const int code = RunCli(args, context);
    return {code, out.str(), err.str()};
}

class StoreVersionTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        database = test::BackendDatabase::make(GetParam(), why);
        if (!database) GTEST_SKIP() << why;
    }
    std::unique_ptr<test::BackendDatabase> database;
};

TEST_P(StoreVersionTest, InitBringsAnOlderDatabaseUpToDateAndSaysSo) {
    // A database made before versions were recorded has the tables but no version.
    database->db().execute("DROP TABLE store_version");
    const Ran upgraded = RunCommand({"init", "--db", database->target()});
    ASSERT_EQ(upgraded.code, 0) << upgraded.err;
    EXPECT_NE(upgraded.out.find("brought from version 1 to " + std::to_string(kStoreSchemaVersion)),
              std::string::npos)
        << upgraded.out;

    const Ran again = RunCommand({"init", "--db", database->target()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out.find("brought"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("version " + std::to_string(kStoreSchemaVersion)), std::string::npos)
        << again.out;
}

TEST_P(StoreVersionTest, ANewerDatabaseIsLeftAlone) {
    database->db().execute("UPDATE store_version SET version = version + 1");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"init"}, std::vector<std::string>{"serve", "--port", "0"}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--db", database->target()});
        const Ran refused = RunCommand(args);
        EXPECT_EQ(refused.code, 1) << command[0] << ": " << refused.err;
        EXPECT_NE(refused.err.find("newer trv-server"), std::string::npos) << refused.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreVersionTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return test::BackendName(param.param); });

}  // namespace
}  // namespace trv::server
