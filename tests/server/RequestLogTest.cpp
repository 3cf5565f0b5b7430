/*
 * Tests the request log at two levels. FormatRequestLogLine is given a LoggedRequest, and its text
 * and JSON lines are compared in full or searched for the expected escapes. ServeLogTest runs the
 * serve command, sends it requests from callbacks while it serves, and reads the log file or the
 * error output after run has returned.
 */
#include "RequestLog.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "CliFixture.h"
#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

// The refusal goes with HTTP status 200, so outcome is the field that tells it from a good login.
// The tests below start from this request and change single fields.
LoggedRequest RefusedLogin() {
    LoggedRequest request;
    request.timeMs = 1799000000123;
    request.remoteAddress = "203.0.113.7";
    request.method = "GET";
    request.path = "/trv/Authenticate";
    request.query = {{"DealerID", "D100"}, {"password", "secret"}, {"TRVVersion", "2.1.0"}};
    request.dealer = "D100";
    request.exchange = "authenticate";
    request.outcome = "login_refused";
    request.status = 200;
    request.bytesOut = 29;
    request.duration = std::chrono::microseconds(3250);
    return request;
}

// The line that answers "why can't D100 log in?": when, from where, which dealer, what it
// came to; never the password.
TEST(RequestLog, SaysWhoWhatAndHowItEndedWithoutTheSecret) {
    // timeMs counts milliseconds since 1970 and prints in UTC with its .123 kept; 3250
    // microseconds come out as 3.2 ms. The in=0 stems from a field that RefusedLogin leaves alone.
    EXPECT_EQ(FormatRequestLogLine(RefusedLogin(), LogFormat::Text),
              "2027-01-03T18:13:20.123Z 203.0.113.7 GET "
              "/trv/Authenticate?DealerID=D100&password=***&TRVVersion=2.1.0 -> 200 "
              "outcome=login_refused dealer=D100 exchange=authenticate in=0 out=29 ms=3.2");
    EXPECT_EQ(FormatRequestLogLine(RefusedLogin(), LogFormat::Json),
              "{\"time\":\"2027-01-03T18:13:20.123Z\",\"client\":\"203.0.113.7\","
              "\"method\":\"GET\",\"path\":\"/trv/Authenticate\","
              "\"query\":\"DealerID=D100&password=***&TRVVersion=2.1.0\",\"status\":200,"
              "\"outcome\":\"login_refused\",\"dealer\":\"D100\",\"exchange\":\"authenticate\","
              "\"bytes_in\":0,\"bytes_out\":29,\"duration_ms\":3.2}");
}

TEST(RequestLog, WhatAClientSentCannotForgeALineOrBreakTheJson) {
    LoggedRequest request = RefusedLogin();
    // This dealer name tries to end its line and begin a made-up one. In text, CR and LF each
    // become ? and spaces become _, so the whole of it stays one value of the dealer field.
    request.dealer = "D1\r\n2027-01-01T00:00:00.000Z 10.0.0.1 GET / -> 200 outcome=login";
    request.query = {{"DealerID", request.dealer}, {"x", "\"quoted\" \\ \xff\xfe caf\xc3\xa9"}};
    const std::string text = FormatRequestLogLine(request, LogFormat::Text);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("dealer=D1??2027-01-01T00:00:00.000Z_10.0.0.1_GET_/_->_200"),
              std::string::npos)
        << text;
    // JSON can carry CR and LF as escapes, so they are kept. The bytes ff and fe are not valid
    // UTF-8 and turn into replacement characters, while the two-byte letter after them passes
    // unchanged.
    const std::string json = FormatRequestLogLine(request, LogFormat::Json);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"dealer\":\"D1\\u000d\\u000a2027"), std::string::npos) << json;
    EXPECT_NE(json.find("x=\\\"quoted\\\" \\\\ \\ufffd\\ufffd caf\xc3\xa9"), std::string::npos)
        << json;
    // e0 80 80 is an overlong form and ed a0 80 a surrogate, both invalid in UTF-8; each of the
    // six bytes gets a replacement character of its own.
    EXPECT_EQ(JsonString("\xe0\x80\x80\xed\xa0\x80"),
              "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using test::CliRun;

class ServeLogTest : public test::CliTest {
  protected:
    std::string writeSecret(const std::string& name, const std::string& password) {
        // The file ends in a newline that the logins do not send, so the server has to leave it
        // out of the password.
        const std::string path = writeFile(name, password + "\n");
        chmod(path.c_str(), 0600);
        return path;
    }

    static int login(const std::string& out, const std::string& servicePassword,
                     const std::string& dealerPassword) {
        // The test serves on port 0, so the port really in use has to be taken from the server's
        // output.
        httplib::Client client("127.0.0.1", test::ListeningPort(out));
        client.set_basic_auth("halvorne\\TRVUSER", servicePassword);
        const auto answer =
            client.Get("/trv/Authenticate?DealerID=D100&Password=" + dealerPassword);
        // -1 stands for no HTTP answer at all and matches none of the expected statuses.
        return answer ? answer->status : -1;
    }
};

// logrotate moves the file away and sends SIGHUP: the server goes on in a new file, and the
// settings file, read again, may name other service passwords.
TEST_F(ServeLogTest, AReloadReopensTheLogFileAndReadsThePasswordsAgain) {
    TrvStore(database.db(), 600)
        .addDealer("D100", "dealer-pw", AccountState::Active, CreditState::Ok);
    const std::string logFile = (database.folder() / "requests.log").string();
    const std::string oldPassword = writeSecret("old.pw", "old-secret");
    const std::string newPassword = writeSecret("new.pw", "new-secret");
    const std::string config =
        writeFile("trv.conf", "log-format = json\nservice-password-file = " + oldPassword + "\n");
    int reloads = 0;
    std::vector<int> statuses;
    // The first call logs in, moves the log and asks for a reload; the second tries both service
    // passwords and asks for a stop.
    nextSignal = [&](const std::string& out) {
        if (reloads++ == 0) {
            statuses.push_back(login(out, "old-secret", "wrong-pw"));
            // The rename comes before the signal: an open file follows its new name, so lines
            // still go to requests.log.1 until the server opens its path again.
            std::filesystem::rename(logFile, logFile + ".1");
            writeFile("trv.conf",
                      "log-format = json\nservice-password-file = " + newPassword + "\n");
            return ServeSignal::Reload;
        }
        statuses.push_back(login(out, "new-secret", "dealer-pw"));
        statuses.push_back(login(out, "old-secret", "dealer-pw"));
        return ServeSignal::Stop;
    };
    const CliRun served = run({"serve", "--config", config, "--db", database.path(), "--port", "0",
                               "--log-file", logFile});
    ASSERT_EQ(served.code, 0) << served.err;
    // The first login gets 200 although its dealer password is wrong, because its service password
    // is right. After the reload the old service password gives 401, even with the right dealer
    // password.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 401}));
    EXPECT_EQ(served.err, "") << "the log goes to its file only";

    const std::string before = ReadAll(logFile + ".1");
    const std::string after = ReadAll(logFile);
    EXPECT_NE(before.find("serving "), std::string::npos) << before;
    EXPECT_EQ(before.find("settings read again"), std::string::npos) << before;
    EXPECT_NE(after.find("settings read again"), std::string::npos) << after;
    // A request's line is written once its answer has gone, so the first login's may land
    // on either side of the move.
    EXPECT_NE((before + after).find("\"outcome\":\"login_refused\",\"dealer\":\"D100\""),
              std::string::npos)
        << before << after;
    // The wrong dealer password was part of the request's URL, so it would turn up in one of the
    // files if the query were logged unmasked.
    EXPECT_EQ((before + after).find("wrong-pw"), std::string::npos);
    EXPECT_NE(after.find("\"outcome\":\"login\",\"dealer\":\"D100\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"outcome\":\"service_account_refused\""), std::string::npos) << after;
    // The files hold notices such as "settings read again" beside the requests, so the notices
    // have to be JSON objects too.
    for (const std::string& text : {before, after}) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.starts_with("{\"time\":\"") && line.ends_with("}")) << line;
        }
    }
    struct stat info {};
    ASSERT_EQ(stat(logFile.c_str(), &info), 0);
    // 0007 masks the permission bits of others: 0640 would pass, 0644 would leave 4.
    EXPECT_EQ(info.st_mode & 0007, 0u) << "the log is not for everyone";
}

// A client that speaks plain HTTP to the TLS port, or one whose handshake fails otherwise,
// leaves a line that says so and from where.
TEST_F(ServeLogTest, AFailedTlsHandshakeIsLogged) {
    const auto [cert, key] = test::MakeTestCertificate(database.folder());
    environment["TRV_SERVICE_PASSWORD"] = "svc";
    whileServing = [](const std::string& out) {
        // A plain HTTP request does not begin with a TLS record, so the handshake fails and Get
        // returns no answer.
        httplib::Client plain("127.0.0.1", test::ListeningPort(out));
        EXPECT_FALSE(plain.Get("/trv/Authenticate?DealerID=D100")) << "no answer without TLS";
    };
    const CliRun served = run(
        {"serve", "--db", database.path(), "--port", "0", "--tls-cert", cert, "--tls-key", key});
    ASSERT_EQ(served.code, 0) << served.err;
    // No --log-file was given, so the line is looked for on the error output.
    EXPECT_NE(served.err.find("TLS handshake failed with 127.0.0.1: "), std::string::npos)
        << served.err;
}

}  // namespace
}  // namespace trv::server
