/*
 * Tests where the server's commands take their settings from and which source wins. Settings text
 * goes through ParseSettings and SettingsAsArguments into the same CliArguments that a command
 * line gives, and ParseServeOptions turns such arguments into serve options. The fixture's tests
 * run whole commands and judge them by exit code, output and, while serving, the status of login
 * requests. The command line comes before the environment, and the environment before the settings
 * file.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include "CliFixture.h"
#include "ServeOptions.h"
#include "ServerProcess.h"
#include "SettingsFile.h"

namespace trv::server {
namespace {

using test::CliRun;
using test::CliTest;

// A new command has to be added here by hand, or its help goes untested.
const char* const kCommands[] = {
    "init",      "backup",         "add-dealer",     "set-dealer",    "show-dealer",
    "logoff",    "list-dealers",   "disable-dealer", "remove-dealer", "import-dealers",
    "queue-ack", "queue-download", "list-orders",    "list-acks",     "list-downloads",
    "prune",     "print-ini",      "serve"};

class ServeSettingsTest : public CliTest {
  protected:
    std::string writeSecret(const std::string& name, const std::string& password) {
        // The newline is not part of the password: logins send it without one and must succeed.
        const std::string path = writeFile(name, password + "\n");
        chmod(path.c_str(), 0600);
        return path;
    }

    // The status of a login request to the serving server, with this service account.
    static int loginStatus(const std::string& out, const std::string& path, const std::string& user,
                           const std::string& password) {
        httplib::Client client("127.0.0.1", test::ListeningPort(out));
        client.set_basic_auth(user, password);
        const auto answer = client.Get("/" + path + "?DealerID=D1&Password=pw");
        return answer ? answer->status : -1;
    }
};

TEST_F(ServeSettingsTest, EveryCommandHasItsHelpWithoutTheTestOptions) {
    for (const char* command : kCommands) {
        const CliRun help = run({"help", command});
        EXPECT_EQ(help.code, 0) << command << ": " << help.err;
        // rfind with position 0 tests a prefix: the help must open with the usage line of this
        // very command.
        EXPECT_EQ(help.out.rfind(std::string("usage: trv-server ") + command, 0), 0u) << help.out;
        const CliRun asked = run({command, "--help"});
        EXPECT_EQ(asked.code, 0) << command;
        EXPECT_EQ(asked.out, help.out) << command;
    }
    const std::string serve = run({"serve", "--help"}).out;
    for (const char* shown :
         {"--config", "--service-password-file", "default 8080", "--tls-cert", "--upload-path"}) {
        EXPECT_NE(serve.find(shown), std::string::npos) << shown;
    }
    for (const std::string& text : {serve, run({"--help"}).out}) {
        EXPECT_EQ(text.find("--fail-uploads"), std::string::npos);
        EXPECT_EQ(text.find("--drop-upload-answers"), std::string::npos);
    }
    // Exit code 2 marks a mistake in the command line; the database test below expects 1 for a
    // file that cannot be used.
    const CliRun unknown = run({"help", "frobnicate"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("unknown command frobnicate"), std::string::npos);
}

TEST(SettingsFile, ReadsNameValueLines) {
    const std::vector<Setting> settings = ParseSettings(
        "# the service\n"
        "\n"
        "port = 8080\r\n"
        "  service-user=halvorne\\TRVUSER\n"
        "description = \" two spaces \"\n"
        "service-password-file = /a\n"
        "service-password-file = /b\n",
        "trv.conf");
    // Five, because the repeated service-password-file stays two settings, in the order written.
    ASSERT_EQ(settings.size(), 5u);
    EXPECT_EQ(settings[0].name, "port");
    EXPECT_EQ(settings[0].value, "8080");
    EXPECT_EQ(settings[0].line, 3);
    EXPECT_EQ(settings[1].value, "halvorne\\TRVUSER");
    EXPECT_EQ(settings[2].value, " two spaces ");

    // Options that take a value come first, then flags. The file leaves out the leading --, so
    // port there is --port here.
    const ArgumentNames names{
        {"--port", "--service-user", "--description", "--service-password-file"}, {"--queue-acks"}};
    const CliArguments args = SettingsAsArguments(settings, "trv.conf", names);
    EXPECT_EQ(args.option("--port"), "8080");
    EXPECT_EQ(args.values("--service-password-file"), (std::vector<std::string>{"/a", "/b"}));

    const std::pair<const char*, const char*> faults[] = {
        {"port 8080\n", "trv.conf:1: expected name = value"},
        {"\n = 8080\n", "trv.conf:2: expected name = value"},
        {"# x\nprot = 8080\n", "trv.conf:2: unknown setting prot"},
        {"queue-acks = maybe\n", "trv.conf:1: queue-acks takes yes or no, not \"maybe\""},
    };
    for (const auto& [text, message] : faults) {
        try {
            SettingsAsArguments(ParseSettings(text, "trv.conf"), "trv.conf", names);
            // Reaching this means nothing was thrown, which the catch block alone would let pass
            // unseen.
            ADD_FAILURE() << text;
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    for (const char* on : {"yes", "True", "on", "1"}) {
        EXPECT_TRUE(
            SettingsAsArguments(ParseSettings(std::string("queue-acks=") + on, "f"), "f", names)
                .flag("--queue-acks"))
            << on;
    }
    // Naming a flag in the file is not enough to set it: no leaves it off.
    EXPECT_FALSE(SettingsAsArguments(ParseSettings("queue-acks = no", "f"), "f", names)
                     .flag("--queue-acks"));
}

TEST(ServeOptions, ListensOnThePortTheAgentExpectsUnlessTold) {
    // Answers "svc" for whatever variable is asked, so the result does not hang on the real
    // environment.
    const auto environment = [](const std::string&) { return std::optional<std::string>("svc"); };
    const ServeOptions options =
        ParseServeOptions(CliArguments({"--db", "x.db"}, ServeArgumentNames()), environment);
    EXPECT_EQ(options.port, 8080);
    EXPECT_EQ(options.host, "127.0.0.1");
    // 0 must survive as a value of its own and not be taken for a missing port, which would give
    // 8080.
    EXPECT_EQ(ParseServeOptions(CliArguments({"--db", "x.db", "--port", "0"}, ServeArgumentNames()),
                                environment)
                  .port,
              0);
}

TEST_F(ServeSettingsTest, TakesTheSettingsFileAndTheCommandLineOverridesIt) {
    environment["TRV_DEALER_PASSWORD"] = "pw";
    ASSERT_EQ(run({"add-dealer", "--db", database.path(), "--dealer", "D1"}).code, 0);
    const std::string oldPassword = writeSecret("old.pw", "old-secret");
    const std::string newPassword = writeSecret("new.pw", "new-secret");
    // The command below overrides this file's port and user; the database, both passwords and the
    // login path still come from the file.
    const std::string config = writeFile("service.conf", "db = " + database.path() +
                                                             "\n"
                                                             "port = 8080\n"
                                                             "service-user = file\\USER\n"
                                                             "service-password-file = " +
                                                             oldPassword +
                                                             "\n"
                                                             "service-password-file = " +
                                                             newPassword +
                                                             "\n"
                                                             "authenticate-path = dealer/Login\n");
    std::map<std::string, int> statuses;
    whileServing = [&statuses](const std::string& out) {
        // Both passwords must work at the same time, since a repeated service-password-file adds
        // one and does not replace the first.
        statuses["old"] = loginStatus(out, "dealer/Login", "cli\\user", "old-secret");
        statuses["new"] = loginStatus(out, "dealer/Login", "cli\\user", "new-secret");
        statuses["wrong"] = loginStatus(out, "dealer/Login", "cli\\user", "neither");
        statuses["file user"] = loginStatus(out, "dealer/Login", "file\\USER", "old-secret");
        statuses["default path"] = loginStatus(out, "trv/Authenticate", "cli\\user", "old-secret");
    };
    const CliRun served =
        run({"serve", "--config", config, "--port", "0", "--service-user", "cli\\user"});
    ASSERT_EQ(served.code, 0) << served.err;
    EXPECT_EQ(served.out.rfind("listening 127.0.0.1:", 0), 0u) << served.out;
    EXPECT_EQ(served.out.find(":8080"), std::string::npos) << "the command line's port wins";
    // The 401 for the file's user shows that the command line's user replaces it and does not join
    // it. The 404 shows that authenticate-path moves the login away from its default path.
    const std::map<std::string, int> expected = {
        {"old", 200}, {"new", 200}, {"wrong", 401}, {"file user", 401}, {"default path", 404}};
    EXPECT_EQ(statuses, expected);
}

TEST_F(ServeSettingsTest, FindsTheDatabaseInTheEnvironmentOrTheSettingsFile) {
    environment["TRV_DEALER_PASSWORD"] = "pw";
    ASSERT_EQ(run({"add-dealer", "--db", database.path(), "--dealer", "D1"}).code, 0);
    // Neither an option, the environment nor a settings file names a database yet.
    const CliRun none = run({"show-dealer", "--dealer", "D1"});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("--db is required"), std::string::npos) << none.err;

    // This file is found by its name, without --config. It also holds a port, which show-dealer
    // has to put up with.
    writeFile("trv-server.conf", "# installed\ndb = " + database.path() + "\nport = 8080\n");
    EXPECT_EQ(run({"show-dealer", "--dealer", "D1"}).code, 0) << "the installed settings file";

    // --config takes the place of the installed file: falling back to that file's good db would
    // give 0 here.
    const std::string elsewhere = writeFile("other.conf", "db = /nonexistent/trv.db\n");
    EXPECT_EQ(run({"show-dealer", "--config", elsewhere, "--dealer", "D1"}).code, 1);

    // TRV_DB now holds the good path, so the 0 shows that it beats the bad one in other.conf, and
    // the 1 that a bad --db beats it in turn.
    environment["TRV_DB"] = database.path();
    EXPECT_EQ(run({"show-dealer", "--config", elsewhere, "--dealer", "D1"}).code, 0)
        << "TRV_DB before the file";
    EXPECT_EQ(run({"show-dealer", "--db", "/nonexistent/trv.db", "--dealer", "D1"}).code, 1)
        << "the command line before TRV_DB";

    // TRV_DB is still set, yet a --config file that cannot be read ends the command all the same.
    const CliRun missing = run({"serve", "--config", (database.folder() / "none.conf").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace trv::server
