// The built agent, started headless as the dealer's program starts it, against a server on
// 127.0.0.1: login, dealer status and order upload go over the wire, and a polling run's
// requests over one connection.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "OwnSession.h"

namespace trv::test {
namespace {

// Runs the agent copied into `folder` with `arguments`; its exit code. Standard output goes
// to folder/transcript, or to `output` when one is given.
int RunAgent(const TempFolder& folder, const std::vector<std::string>& arguments, int output = -1) {
    std::vector<std::string> all{folder.file("Parcelon")};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"TRV_UI=headless", "TRV_SERVICE_PASSWORD=s3cret",
                                       "PATH=/usr/bin:/bin"};
    for (std::string& variable : OwnSessionVariables(folder.path())) {
        variables.push_back(std::move(variable));
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string transcript = folder.file("transcript");
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, transcript.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "halvorne\TRVUSER:s3cret", the service account the agent offers, as Basic sends it.
constexpr const char* kServiceAccountAuthorization = "Basic aGFsdm9ybmVcVFJWVVNFUjpzM2NyZXQ=";

// The answer of a protected server to a request without the service account; nothing for
// one that carries it.
std::optional<ScriptedAnswer> ChallengeUnlessAuthorized(const ReceivedRequest& request) {
    if (request.header("Authorization") == kServiceAccountAuthorization) return std::nullopt;
    return Reply("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"TRV\"\r\n");
}

// The built agent copied into `folder` with its icons and a Parcelon.ini naming `server`,
// whose section APP holds `appSettings` (lines ending CR LF) beside the address.
void InstallAgent(const TempFolder& folder, const LoopbackHttpServer& server,
                  const std::string& appSettings) {
    std::filesystem::copy_file(PARCELON_BINARY, folder.file("Parcelon"));
    std::filesystem::permissions(folder.file("Parcelon"), std::filesystem::perms::owner_all);
    folder.write("W95MBX04.ICO", "icon");
    folder.write("W95MBX01.ICO", "icon");
    const std::string address = server.url("").substr(7);  // without "http://"
    folder.write("Parcelon.ini", "[APP]\r\nIISIPAddress=" + address + "\r\n" + appSettings +
                                     "[SETUP]\r\nConnectionType=WWW\r\n");
}

TEST(AgentBinary, LogsInChecksTheDealerAndUploadsTheOrders) {
    LoopbackHttpServer server;
    server.handle([](const ReceivedRequest& request) {
        // The service account is asked for, as a protected server would.
        if (auto challenge = ChallengeUnlessAuthorized(request)) return *challenge;
        if (request.path == "/trv/Login") return Ok("Success");
        if (request.path == "/trv/DealerStatus") return Ok("xOK");
        if (request.path == "/trv/Upload") return Ok("1 order file(s) received.");
        return Reply("HTTP/1.1 404 Not Found", "");
    });

    TempFolder agent;
    InstallAgent(agent, server,
                 "AckPollPeriodSeconds=5\r\nUploadURL=trv/Upload\r\n"
                 "AuthenticateURL=trv/Login\r\nDealerStatusURL=trv/DealerStatus\r\n");
    TempFolder rx4;
    rx4.write("A1.TXT", "order \xFC\r\n");
    rx4.write("orders.lst", rx4.file("A1.TXT") + "\r\n");
    rx4.write("failure", "");

    RunAgent(agent, {"/f", "F10", "/d", "D1", "/p", "pw#1", "/l", rx4.file("orders.lst"), "/a",
                     rx4.path(), "/u", rx4.path(), "/s", rx4.file("failure"), "/o", "N"});

    auto logins = server.requestsTo("/trv/Login");
    ASSERT_FALSE(logins.empty()) << agent.read("transcript");
    EXPECT_NE(logins.back().target.find("?DealerID=D1&Password=pw%231&Direction=IN"),
              std::string::npos);
    auto uploads = server.requestsTo("/trv/Upload");
    ASSERT_FALSE(uploads.empty()) << agent.read("transcript");
    EXPECT_EQ(uploads.back().body,
              "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[order \xC3\xBC]]></contents>"
              "</file></orderfiles>");
    EXPECT_FALSE(rx4.exists("failure")) << "the confirmed orders' marker is gone";
    EXPECT_NE(agent.read("transcript").find("\"text\":\"1 order file(s) received.\""),
              std::string::npos)
        << agent.read("transcript");
    const std::string log = agent.exists("Parcelon.log") ? agent.read("Parcelon.log") : "";
    EXPECT_EQ(log.find("pw#1"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// A polling run keeps one connection to a server that keeps it: the login, the F8 fetch with
// its purge, and every tick's lists and status go over it, however many procedures ask.
TEST(AgentBinary, APollingRunKeepsOneConnection) {
    LoopbackHttpServer server;
    int statusPolls = 0;
    server.handle([&statusPolls](const ReceivedRequest& request) {
        if (auto challenge = ChallengeUnlessAuthorized(request)) return *challenge;
        if (request.path == "/trv/Login") return Ok("Success");
        if (request.path == "/trv/Acks") {
            return Ok("<acks><ack><name>R1.ACK</name><text>confirmed</text></ack></acks>");
        }
        if (request.path == "/trv/Files") return Ok("<files></files>");
        if (request.path == "/trv/Online") return Ok(++statusPolls < 2 ? "xTrue" : "xFalse");
        return Ok("");  // the purge and the marking
    });

    TempFolder agent;
    InstallAgent(agent, server,
                 "AckPollPeriodSeconds=1\r\nAuthenticateURL=trv/Login\r\n"
                 "AckDownloadURL=trv/Acks\r\nPurgeAcksURL=trv/Purge\r\n"
                 "FileDownloadURL=trv/Files\r\nMarkDownloadsURL=trv/Mark\r\n"
                 "OnlineStatusURL=trv/Online\r\n");
    TempFolder rx4;
    rx4.write("orders.lst", "");

    EXPECT_EQ(
        RunAgent(agent, {"/f", "F8", "/d", "D1", "/p", "pw#1", "/l", rx4.file("orders.lst"), "/a",
                         rx4.path(), "/u", rx4.path(), "/s", rx4.file("failure"), "/o", "Y"}),
        0)
        << agent.read("transcript");
    EXPECT_EQ(server.requestsTo("/trv/Online").size(), 2u) << agent.read("transcript");
    EXPECT_EQ(server.requestsTo("/trv/Purge").size(), 2u);  // one a tick
    EXPECT_EQ(server.connectionsAccepted(), 1u)
        << server.requests().size() << " requests; " << agent.read("transcript");
}

// A standard output that nobody reads (a pipe already full) or whose reader is gone never
// ends or stops a run: the transcript's lines are dropped, the log says so once, and the run
// does its work and ends as it would have.
TEST(AgentBinary, AStandardOutputNobodyReadsNeitherBlocksNorEndsTheRun) {
    LoopbackHttpServer server;
    server.handle([](const ReceivedRequest& request) {
        if (request.path == "/trv/Login") return Ok("Success");
        if (request.path == "/trv/Acks")
            return Ok("<acks><ack><name>R1.ACK</name><text>confirmed</text></ack></acks>");
        if (request.path == "/trv/Online") return Ok("xFalse");
        return Ok("");
    });
    for (const bool readerGone : {true, false}) {
        SCOPED_TRACE(readerGone ? "the reader is gone" : "the pipe is full");
        TempFolder agent;
        InstallAgent(agent, server,
                     "AckPollPeriodSeconds=1\r\nAuthenticateURL=trv/Login\r\n"
                     "AckDownloadURL=trv/Acks\r\nPurgeAcksURL=trv/Purge\r\n"
                     "FileDownloadURL=trv/Files\r\nMarkDownloadsURL=trv/Mark\r\n"
                     "OnlineStatusURL=trv/Online\r\n");
        TempFolder rx4;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        if (readerGone) {
            close(ends[0]);
        } else {
            fcntl(ends[1], F_SETFL, O_NONBLOCK);
            const std::string filler(4096, 'x');
            while (write(ends[1], filler.data(), filler.size()) > 0) {
            }
            fcntl(ends[1], F_SETFL, 0);
        }

        const int code = RunAgent(
            agent,
            {"/f", "F8", "/d", "D1", "/p", "pw", "/a", rx4.path(), "/u", rx4.path(), "/o", "N"},
            ends[1]);
        close(ends[1]);
        if (!readerGone) close(ends[0]);

        EXPECT_EQ(code, 0);
        EXPECT_EQ(rx4.read("R1.ACK"), "confirmed");
        EXPECT_EQ(server.requestsTo("/trv/Purge").size(), readerGone ? 1u : 2u);
        const std::string log = agent.exists("Parcelon.log") ? agent.read("Parcelon.log") : "";
        const std::string told = "The transcript on standard output is not being read";
        const std::size_t first = log.find(told);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(told, first + 1), std::string::npos) << "told once\n" << log;
    }
}

}  // namespace
}  // namespace trv::test
