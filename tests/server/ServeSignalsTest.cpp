#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "RawConnection.h"
#include "ServerProcess.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using std::chrono::milliseconds;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteSecret(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text << "\n";
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::string Authorization(const std::string& password) {
    // Basic of "halvorne\TRVUSER:" + password, for the two passwords the tests use.
    if (password == "old-secret") return "aGFsdm9ybmVcVFJWVVNFUjpvbGQtc2VjcmV0";
    return "aGFsdm9ybmVcVFJWVVNFUjpuZXctc2VjcmV0";  // new-secret
}

std::string OnlineRequest(const std::string& password) {
    return "GET /trv/OnlineStatus?DealerID=D100&Password=pw HTTP/1.1\r\nHost: t\r\n"
           "Authorization: Basic " +
           Authorization(password) + "\r\n\r\n";
}

class ServeSignalsTest : public ::testing::Test {
  protected:
    ServeSignalsTest() {
        store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        store.recordLogin("D100", {}, "127.0.0.1");
        WriteSecret(passwordFile, "old-secret");
    }

    // A `trv-server serve` whose service password comes from a file (so a reload can change
    // it) and whose standard error goes to a file the test reads.
    std::vector<std::string> serveArgs() const {
        return {"--db", database.path(), "--service-password-file", passwordFile};
    }
    // openFiles: the limits of open files the process starts with; none keeps the test's.
    test::ServerLaunch launch(std::optional<rlimit> openFiles = {}) const {
        test::ServerLaunch launch;
        launch.openFiles = openFiles;
        launch.errorLog = errorLog;
        launch.servicePasswordInEnvironment = false;
        return launch;
    }

    // Waits until the server's standard error holds text.
    bool awaitError(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            if (ReadFile(errorLog).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    test::TestDatabase database;
    TrvStore store{database.db(), 600};
    std::string passwordFile = (database.folder() / "service.pw").string();
    std::string errorLog = (database.folder() / "serve.err").string();
};

// SIGTERM lets an upload whose body is half in finish, closes idle kept connections, and
// ends the process with 0.
TEST_F(ServeSignalsTest, StopDrainsAnUploadHalfReceived) {
    test::ServerProcess server(TRV_SERVER_BINARY, serveArgs(), launch());
    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents>half and half</contents></file>"
        "</orderfiles>";
    test::RawConnection upload(server.port());
    ASSERT_TRUE(upload.send(
        "POST /trv/Upload?DealerID=D100 HTTP/1.1\r\nHost: t\r\n"
        "Authorization: Basic " +
        Authorization("old-secret") + "\r\nContent-Length: " + std::to_string(document.size()) +
        "\r\n\r\n" + document.substr(0, document.size() / 2)));
    test::RawConnection idle(server.port());
    ASSERT_TRUE(idle.send(OnlineRequest("old-secret")));
    ASSERT_TRUE(idle.readAnswer());

    server.signal(SIGTERM);
    // The idle connection going shows that the drain has begun.
    EXPECT_TRUE(idle.closedByServer(std::chrono::seconds(5)));
    ASSERT_TRUE(upload.send(document.substr(document.size() / 2)));
    const auto answer = upload.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "1 order file(s) received.");
    EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
    const int status = server.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(store.listOrders(std::nullopt).size(), 1u);
    EXPECT_EQ(store.listOrders(std::nullopt)[0].contents, "half and half");
}

// SIGHUP reads the service password file again; a kept connection carries on with the new
// password, and the process keeps serving.
TEST_F(ServeSignalsTest, ReloadTakesTheNewServicePasswordWithoutDroppingAConnection) {
    test::ServerProcess server(TRV_SERVER_BINARY, serveArgs(), launch());
    test::RawConnection kept(server.port());
    ASSERT_TRUE(kept.send(OnlineRequest("old-secret")));
    auto answer = kept.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);

    WriteSecret(passwordFile, "new-secret");
    server.signal(SIGHUP);
    ASSERT_TRUE(awaitError("settings read again")) << ReadFile(errorLog);
    ASSERT_TRUE(kept.send(OnlineRequest("new-secret")));
    answer = kept.readAnswer();
    ASSERT_TRUE(answer) << "the kept connection was dropped";
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(kept.send(OnlineRequest("old-secret")));
    answer = kept.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);

    // A reload that cannot read the file keeps the password it had.
    std::filesystem::remove(passwordFile);
    server.signal(SIGHUP);
    ASSERT_TRUE(awaitError("reload failed")) << ReadFile(errorLog);
    test::RawConnection after(server.port());
    ASSERT_TRUE(after.send(OnlineRequest("new-secret")));
    answer = after.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);

    server.signal(SIGTERM);
    const int status = server.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Each connection takes a descriptor: the server raises its soft limit to the hard one, and
// says so when even that is fewer than its connection limit may need.
TEST_F(ServeSignalsTest, TheOpenFileLimitIsRaisedAndReportedWhenTooLow) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = own.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(own.rlim_max, 4096);
    test::ServerProcess server(TRV_SERVER_BINARY, serveArgs(), launch(rlimit{256, hard}));
    ASSERT_TRUE(awaitError("serving")) << ReadFile(errorLog);
    EXPECT_NE(
        ReadFile(errorLog).find("the limit of open files is " + std::to_string(hard) + ", below"),
        std::string::npos)
        << ReadFile(errorLog);
}

}  // namespace
}  // namespace trv::server
