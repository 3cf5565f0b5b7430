#include "Cli.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CliFixture.h"
#include "Database.h"
#include "ServerProcess.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using test::CliRun;
using test::CliTest;

TEST_F(CliTest, SetsUpDealersAndQueuesFiles) {
    const std::string& db = database.path();
    ASSERT_EQ(
        run({"add-dealer", "--db", db, "--dealer", "D100", "--password-file", "-"}, "from stdin\n")
            .code,
        0);
    environment["TRV_DEALER_PASSWORD"] = "from env";
    ASSERT_EQ(run({"add-dealer", "--db", db, "--dealer", "D200", "--credit", "hold"}).code, 0);
    ASSERT_EQ(run({"set-dealer", "--db", db, "--dealer", "D200", "--account", "inactive"}).code, 0);

    const std::string ack = writeFile("A1.ACK", "ack text\n");
    const std::string data = writeFile("prices.dat", std::string("\0\x01\xff", 3));
    EXPECT_EQ(run({"queue-ack", "--db", db, "--dealer", "D100", "--file", ack}).code, 0);
    EXPECT_EQ(run({"queue-download", "--db", db, "--dealer", "D100", "--file", data, "--name",
                   "D:\\DATA\\PRICES.DAT", "--description", "Price list"})
                  .code,
              0);

    SqliteDb dbHandle(db, Database::OpenMode::Existing);
    TrvStore store(dbHandle, 600);
    EXPECT_TRUE(store.checkPassword("D100", "from stdin"));
    EXPECT_TRUE(store.checkPassword("D200", "from env"));
    EXPECT_EQ(store.findDealer("D200")->account, AccountState::Inactive);
    EXPECT_EQ(store.findDealer("D200")->credit, CreditState::Hold);
    EXPECT_EQ(store.pendingAcks("D100").at(0).name, "A1.ACK");
    EXPECT_EQ(store.pendingAcks("D100").at(0).contents, "ack text\n");
    EXPECT_EQ(store.pendingDownloads("D100").at(0).bytes, std::string("\0\x01\xff", 3));

    EXPECT_EQ(run({"list-acks", "--db", db, "--dealer", "D100"}).out, "9\tA1.ACK\n");
    EXPECT_EQ(run({"list-downloads", "--db", db, "--dealer", "D100"}).out,
              "pending\t3\tD:\\DATA\\PRICES.DAT\tPrice list\n");

    store.storeOrders("D100", {{"A1.TXT", "line 1\r\nline 2"}}, false);
    const CliRun orders = run({"list-orders", "--db", db, "--contents"});
    EXPECT_NE(orders.out.find("\tD100\t"), std::string::npos);
    EXPECT_NE(orders.out.find("\tA1.TXT\nline 1\r\nline 2\n"), std::string::npos) << orders.out;

    ASSERT_EQ(store.login("D100", "from stdin", {"WWW", "", "2.1.0"}), LoginOutcome::Success);
    EXPECT_NE(run({"show-dealer", "--db", db, "--dealer", "D100"}).out.find("online=true"),
              std::string::npos);
    EXPECT_EQ(run({"logoff", "--db", db, "--dealer", "D100"}).code, 0);
    EXPECT_FALSE(store.isOnline("D100"));
}

// A file whose list answer would pass what the agent takes at all could never be delivered:
// every poll would fail on it and it would stay queued for good. It is refused up front, by
// its size alone (the file here is sparse, never read).
// Order names and what an agent sends with its login come from clients; printed raw, an
// escape sequence in them would drive the operator's terminal.
TEST_F(CliTest, ClientTextsReachTheTerminalEscaped) {
    const std::string& db = database.path();
    environment["TRV_DEALER_PASSWORD"] = "pw";
    ASSERT_EQ(run({"add-dealer", "--db", db, "--dealer", "D100"}).code, 0);
    {
        SqliteDb dbHandle(db, Database::OpenMode::Existing);
        TrvStore store(dbHandle, 600);
        store.recordLogin("D100",
                          {"\x1b]0;owned\x07", "TRV\x1b[2J",
                           "2.1\xc2\x9b"
                           "1m"},
                          "");
        store.storeOrders("D100", {{"A\x1b[31m.TXT", "x"}, {"B\tC\r\n.TXT", "y"}}, false);
        store.queueAck("D100", "ACK\x1b[K", "z");
    }
    const std::string shown = run({"show-dealer", "--db", db, "--dealer", "D100"}).out;
    const std::string orders = run({"list-orders", "--db", db}).out;
    const std::string acks = run({"list-acks", "--db", db, "--dealer", "D100"}).out;
    for (const std::string& out : {shown, orders, acks}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
    }
    EXPECT_NE(shown.find("connection_type=\\x1B]0;owned\\x07\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("agent_version=2.1\\u009B1m\n"), std::string::npos) << shown;
    EXPECT_NE(orders.find("\tA\\x1B[31m.TXT\n"), std::string::npos) << orders;
    EXPECT_NE(orders.find("\tB\\x09C\\x0D\\x0A.TXT\n"), std::string::npos) << orders;
    EXPECT_EQ(acks, "1\tACK\\x1B[K\n");
}

TEST_F(CliTest, QueueDownloadRefusesAFileTheAgentCannotTake) {
    const std::string& db = database.path();
    ASSERT_EQ(
        run({"add-dealer", "--db", db, "--dealer", "D100", "--password-file", "-"}, "pw\n").code,
        0);
    const std::string huge = writeFile("huge.dat", "");
    std::filesystem::resize_file(huge, std::uintmax_t{200} << 20);
    const CliRun refused = run({"queue-download", "--db", db, "--dealer", "D100", "--file", huge});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("MaxAnswerMB"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("256 MB"), std::string::npos) << refused.err;

    const std::string large = writeFile("large.dat", "");
    std::filesystem::resize_file(large, std::uintmax_t{1} << 20);
    EXPECT_EQ(run({"queue-download", "--db", db, "--dealer", "D100", "--file", large}).code, 0);
    EXPECT_EQ(run({"list-downloads", "--db", db, "--dealer", "D100"}).out,
              "pending\t1048576\tlarge.dat\t\n");
}

TEST_F(CliTest, QueuesEveryFileOfAFolderAsOneBatch) {
    const std::string& db = database.path();
    ASSERT_EQ(
        run({"add-dealer", "--db", db, "--dealer", "D100", "--password-file", "-"}, "pw\n").code,
        0);
    std::filesystem::create_directory(database.folder() / "acks");
    std::filesystem::create_directory(database.folder() / "acks" / "sub");
    writeFile("acks/B2.ACK", "second\r\n");
    writeFile("acks/A1.ACK", "first\n");

    const CliRun queued = run({"queue-ack", "--db", db, "--dealer", "D100", "--folder",
                               (database.folder() / "acks").string()});
    EXPECT_EQ(queued.code, 0) << queued.err;
    EXPECT_EQ(queued.out, "acknowledgements queued: 2\n");
    EXPECT_EQ(run({"list-acks", "--db", db, "--dealer", "D100"}).out, "6\tA1.ACK\n8\tB2.ACK\n");

    // An unknown dealer queues nothing; a folder goes with no file name.
    EXPECT_EQ(run({"queue-ack", "--db", db, "--dealer", "NOBODY", "--folder",
                   (database.folder() / "acks").string()})
                  .code,
              1);
    EXPECT_EQ(run({"queue-ack", "--db", db, "--dealer", "D100", "--folder",
                   (database.folder() / "acks").string(), "--name", "X.ACK"})
                  .code,
              2);
    EXPECT_EQ(run({"queue-ack", "--db", db, "--dealer", "D100", "--folder",
                   (database.folder() / "none").string()})
                  .code,
              1);
    EXPECT_EQ(run({"list-acks", "--db", db, "--dealer", "D100"}).out, "6\tA1.ACK\n8\tB2.ACK\n");
}

TEST_F(CliTest, RefusesWhatItCannotDo) {
    const std::string& db = database.path();
    const std::string missingDb = (database.folder() / "none.db").string();
    const std::string openSecret = writeFile("secret", "pw\n");
    // No account without a password: an empty one is refused, at once and later.
    const std::string emptySecret = writeFile("empty", "\n");
    const std::string badKey = writeFile("bad.key", "not a key\n");
    const std::string serviceSecret = writeFile("service", "svc\n");
    for (const std::string& file : {emptySecret, badKey, serviceSecret}) {
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    environment["TRV_DEALER_PASSWORD"] = "pw";
    ASSERT_EQ(run({"add-dealer", "--db", db, "--dealer", "D9"}).code, 0);
    environment.erase("TRV_DEALER_PASSWORD");
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"add-dealer", "--db", db, "--dealer", "D1", "--password-file", emptySecret}, 1},
        {{"set-dealer", "--db", db, "--dealer", "D9", "--password-file", emptySecret}, 1},
        {{"serve", "--db", db, "--dealer-storage-mb", "x"}, 2},
        {{"serve", "--db", db, "--service-password-file", serviceSecret, "--check-key-file",
          badKey},
         1},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"add-dealer", "--db", db, "--dealer", "D1"}, 2},  // no password anywhere
        {{"add-dealer", "--db", db, "--dealer", "D1", "--password-file", openSecret}, 1},
        {{"add-dealer", "--db", db, "--dealer", "D1", "--account", "sleeping"}, 2},
        {{"list-orders", "--db", missingDb}, 1},
        {{"list-orders", "--db", db, "--colour"}, 2},
        {{"queue-ack", "--db", db, "--dealer", "NOBODY", "--file", openSecret}, 1},
        {{"logoff", "--db", db, "--dealer", "NOBODY"}, 1},
        {{"serve", "--db", db}, 2},  // no service account password
        {{"serve", "--db", db, "--list-records", "0"}, 2},
        {{"serve", "--db", db, "--list-records", "10001"}, 2},
        {{"serve", "--db", db, "--download-list-mb", "0"}, 2},
        {{"serve", "--db", db, "--download-list-mb", "181"}, 2},
        {{"serve", "--db", db, "--upload-key-days", "0"}, 2},
        {{"serve", "--db", db, "--drop-upload-answers", "some"}, 2},
        {{"serve", "--db", db, "--tls-cert", openSecret}, 2},
        {{"serve", "--db", db, "--tls-key", openSecret}, 2},
        {{"print-ini", "--port", "70000"}, 2},
    };
    for (const auto& [args, code] : cases) {
        const CliRun result = run(args);
        EXPECT_EQ(result.code, code) << (args.empty() ? "" : args[0]) << ": " << result.err;
        EXPECT_FALSE(result.err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(missingDb)) << "only init creates a database";
}

TEST_F(CliTest, PrintsTheIniKeysForTheAgent) {
    const CliRun result = run(
        {"print-ini", "--port", "8080", "--poll-seconds", "2", "--upload-path", "/orders/in.asp"});
    ASSERT_EQ(result.code, 0);
    const std::string expected =
        "[APP]\n"
        "IISIPAddress=127.0.0.1:8080\n"
        "AckPollPeriodSeconds=2\n"
        "UploadURL=orders/in.asp\n"
        "AckDownloadURL=trv/Acks\n"
        "PurgeAcksURL=trv/PurgeAcks\n"
        "FileDownloadURL=trv/Files\n"
        "MarkDownloadsURL=trv/MarkDownloads\n"
        "OnlineStatusURL=trv/OnlineStatus\n"
        "DealerStatusURL=trv/DealerStatus\n"
        "TRVURL=trv/App\n"
        "AuthenticateURL=trv/Authenticate\n"
        "DownloadCompleteURL=trv/DownloadComplete\n";
    EXPECT_EQ(result.out, expected);
}

// What scripts rely on: the port on the first line of standard output, a request log on
// standard error, and a clean exit on SIGTERM.
TEST_F(CliTest, ServeReportsItsPortAndStopsOnSignal) {
    environment["TRV_DEALER_PASSWORD"] = "dealer-pw#1";
    ASSERT_EQ(run({"add-dealer", "--db", database.path(), "--dealer", "D100"}).code, 0);
    test::ServerLaunch launch;
    launch.errorLog = (database.folder() / "serve.err").string();
    test::ServerProcess server(TRV_SERVER_BINARY, {"--db", database.path()}, launch);
    httplib::Client client("127.0.0.1", server.port());
    client.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
    auto login = client.Get(
        "/trv/Authenticate?DealerID=D100&Password=dealer-pw%231&Direction=IN&ConnType=WWW"
        "&DUNName=&TRVVersion=2.1.0");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->body, "Success");

    server.signal(SIGTERM);
    const int status = server.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::ifstream errFile(launch.errorLog);
    const std::string err((std::istreambuf_iterator<char>(errFile)),
                          std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("GET /trv/Authenticate?DealerID=D100&Password=***"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("dealer-pw"), std::string::npos) << err;
}

TEST_F(CliTest, PruneTakesRetentionInDays) {
    environment["TRV_DEALER_PASSWORD"] = "pw";
    ASSERT_EQ(run({"add-dealer", "--db", database.path(), "--dealer", "D100"}).code, 0);
    for (const char* days : {"0", "-1", "x", "36501"}) {
        EXPECT_EQ(run({"prune", "--db", database.path(), "--orders-days", days}).code, 2) << days;
    }
    const CliRun pruned =
        run({"prune", "--db", database.path(), "--orders-days", "90", "--downloads-days", "30"});
    EXPECT_EQ(pruned.code, 0) << pruned.err;
    EXPECT_EQ(pruned.out, "pruned: 0 order(s), 0 download content(s), 0 list answer(s)\n");
}

// The database target is shown in messages and the log; a password in a URI never is.
TEST(DatabaseTarget, APasswordInAUriIsNeverShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"/var/lib/trv/trv.db", "/var/lib/trv/trv.db"},
        {"postgresql://trv:s3cret@db.example:5432/trv", "postgresql://trv:***@db.example:5432/trv"},
        {"postgres://trv@db/trv", "postgres://trv@db/trv"},
        {"postgresql:///trv?host=/run/pg&password=s3cret&user=trv",
         "postgresql:///trv?host=/run/pg&password=***&user=trv"},
        {"postgresql://db/trv?password=s3cret", "postgresql://db/trv?password=***"},
    };
    for (const auto& [target, shown] : cases) EXPECT_EQ(ShownTarget(target), shown) << target;
}

}  // namespace
}  // namespace trv::server
