/*
 * Runs the login and the two status questions against a scripted local server and checks what the
 * caller gets, what is logged and what the user is shown. A login answered with status 200 is used
 * even if its reason phrase is odd, which only adds a log entry; an error status ends the run with
 * a report. The online question is more lenient and uses the body even of a 404. Tests script the
 * answers and settings first, then make the call, then read the log, the report and the requests
 * the server saw.
 */
#include "ExchangeFixture.h"
#include "MarkedAnswers.h"

namespace trv::test {
using namespace trv::agent;
namespace {

// The result is compared exactly, so the cases also pin down which white space survives the
// trimming.
struct LoginCase {
    ScriptedAnswer answer;
    std::string result;
    std::string logEntry;  // "" when nothing is logged
};

// The answer's status line and body, which together tell the cases apart.
void PrintTo(const LoginCase& c, std::ostream* out) {
    const std::string& bytes = c.answer.bytes;
    // Without a blank line find gives npos, so min picks size - 4 and adding 4 lands on the end:
    // for 20 bytes, 16 + 4 = 20, and the printed body is empty instead of substr throwing.
    const std::size_t bodyAt = std::min(bytes.find("\r\n\r\n"), bytes.size() - 4) + 4;
    *out << bytes.substr(0, bytes.find("\r\n")) << " "
         << ::testing::PrintToString(bytes.substr(bodyAt));
}

// ExchangeTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Login : public ExchangeTest, public ::testing::WithParamInterface<LoginCase> {};

// Expected in the log instead of the usual status error when the reason phrase is "Object Not
// Found", with status 200 as well as 404.
const std::string kConnectionAdvice =
    "Error - Unable to connect to the TRV using your Internet connection - Please try again (If "
    "you continue getting this message, try using the TRV 800 modem dialup method).";

TEST_P(Login, GivesTheTrimmedAnswerAndLogsAReasonOtherThanOk) {
    server.answer("/trv/Login", {GetParam().answer});
    EXPECT_EQ(exchange.AuthenticateTRVLogin(), GetParam().result);
    // An empty logEntry demands an empty log, not merely the absence of a status entry.
    EXPECT_EQ(log(), GetParam().logEntry.empty() ? "" : statusEntry(GetParam().logEntry));

    auto requests = server.requestsTo("/trv/Login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The password travels percent-encoded: %23 stands for '#', which unescaped would start a
    // fragment and cut off Direction and the parameters after it.
    EXPECT_EQ(requests[0].target.substr(requests[0].target.find('?')),
              "?DealerID=D1&Password=pw%231&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1");
}

// Only spaces are trimmed, so " Success\r\n" keeps its line end. A byte order mark is dropped, and
// the UTF-16 body is given its length, 2 + 7 * 2 = 16, because it contains NUL bytes that would
// end a plain literal early. The reason "ok" counts as "OK", while "Fine" is logged although the
// login still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Answers, Login,
    ::testing::Values(
        LoginCase{Ok("  Success  "), "Success", ""},
        LoginCase{Ok(" Success\r\n"), "Success\r\n", ""},
        LoginCase{Ok("\xEF\xBB\xBFSuccess"), "Success", ""},
        LoginCase{Reply("HTTP/1.1 200 OK", std::string("\xFF\xFES\0u\0c\0c\0e\0s\0s\0", 16),
                        "Content-Type: text/plain; charset=utf-16\r\n"),
                  "Success", ""},
        LoginCase{Reply("HTTP/1.1 200 ok", "INACTIVE"), "INACTIVE", ""},
        LoginCase{Reply("HTTP/1.1 200 Object Not Found", " <html>object not found</html> "),
                  "<html>object not found</html>", kConnectionAdvice},
        LoginCase{Reply("HTTP/1.1 200 Fine", "Success"), "Success",
                  "AuthenticateTRVLogin-XMLHttp status error: Fine"}));

struct RefusedLoginCase {
    ScriptedAnswer answer;
    // Empty means that no service account password is set up, which changes the explanation a 401
    // gets.
    std::string servicePassword;
    std::int32_t number;
    std::string description;  // what the report's description starts with
    std::string logEntry;     // the status entry logged before the report
};

// Says only whether a service password is set, which is what separates the two 401 cases that
// share a status line.
void PrintTo(const RefusedLoginCase& c, std::ostream* out) {
    *out << c.answer.bytes.substr(0, c.answer.bytes.find("\r\n")) << " password "
         << (c.servicePassword.empty() ? "none" : "set");
}

class RefusedLogin : public ExchangeTest, public ::testing::WithParamInterface<RefusedLoginCase> {};

// An answer with an error status is no login answer: the server, a gateway or the service
// account failed, not the dealer's password. It is the exchange's report, which ends the
// run, naming the status and what the server said, and, where the service account was
// refused, that the installation's settings are at fault.
TEST_P(RefusedLogin, IsTheExchangesReportNotARefusedPassword) {
    run.serviceAccount.Password = GetParam().servicePassword;
    server.answer("/trv/Login", {GetParam().answer});

    // The login's return value is of no interest here: the call has to end the run with code 1.
    EXPECT_EQ(endCode([&] { exchange.AuthenticateTRVLogin(); }), 1);

    const std::string report = shownReport();
    // Source, number and description must follow one another in this order. The description is
    // matched only from its start, so the report may continue after the expected text.
    EXPECT_NE(report.find("\r\nSource = AuthenticateTRVLogin-Parcelon\r\nNumber=" +
                          std::to_string(GetParam().number) +
                          "\r\nDescription = " + GetParam().description),
              std::string::npos)
        << report;
    // The report closes with the address meant for reports, not the one requested, which carries
    // the dealer's password in its query.
    EXPECT_TRUE(report.ends_with("-" + run.settings.AuthenticateURLForReports + "\r\n")) << report;
    EXPECT_EQ(report.find("username/password"), std::string::npos);
    // Neither secret may be shown: this is the service account's password, and the next check
    // looks for the dealer's as it is encoded in the address.
    EXPECT_EQ(report.find("s3cret"), std::string::npos);
    EXPECT_EQ(report.find("pw%231"), std::string::npos);
    // Only the start of the log is compared, because the status entry comes first and more may
    // follow it.
    EXPECT_TRUE(log().starts_with(statusEntry(GetParam().logEntry))) << log();
}

// A report's number is this base plus the HTTP status, so a 403 is expected as kStatusBase + 403.
constexpr std::int32_t kStatusBase = error::kApplicationDefined;

// The server's body is quoted in parentheses, left out when empty, with runs of white space shrunk
// to one space. Long bodies are cut after 200 characters: 300 times 'x' gives 200 of them and
// "(100 more characters)". The 500 case has the body "Success" to show that an error status
// outweighs what the body says.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedLogin,
    ::testing::Values(
        RefusedLoginCase{
            Reply("HTTP/1.1 401 Unauthorized", "The service account was not accepted.",
                  "WWW-Authenticate: Basic realm=\"TRV\"\r\n"),
            "s3cret", kStatusBase + 401,
            "The server answered 401 Unauthorized (The service account was not accepted.). The "
            "server refused the service account halvorne\\TRVUSER: the settings of this "
            "installation are at fault, not the dealer's password",
            "AuthenticateTRVLogin-XMLHttp status error: Unauthorized"},
        RefusedLoginCase{
            Reply("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"TRV\"\r\n"), "",
            kStatusBase + 401,
            "The server answered 401 Unauthorized. The server asks for the service account "
            "halvorne\\TRVUSER, and no service account password is set up on this computer",
            "AuthenticateTRVLogin-XMLHttp status error: Unauthorized"},
        RefusedLoginCase{Reply("HTTP/1.1 403 Forbidden", "<html><body>\r\n  Forbidden\r\n</body>"),
                         "s3cret", kStatusBase + 403,
                         "The server answered 403 Forbidden (<html><body> Forbidden </body>)",
                         "AuthenticateTRVLogin-XMLHttp status error: Forbidden"},
        RefusedLoginCase{Reply("HTTP/1.1 404 Object Not Found", "<html>object not found</html>"),
                         "s3cret", kStatusBase + 404,
                         "The server answered 404 Object Not Found (<html>object not found</html>)",
                         kConnectionAdvice},
        RefusedLoginCase{Reply("HTTP/1.1 500 Internal Server Error", "Success"), "s3cret",
                         kStatusBase + 500,
                         "The server answered 500 Internal Server Error (Success)",
                         "AuthenticateTRVLogin-XMLHttp status error: Internal Server Error"},
        RefusedLoginCase{Reply("HTTP/1.1 502 Bad Gateway", std::string(300, 'x')), "s3cret",
                         kStatusBase + 502,
                         "The server answered 502 Bad Gateway (" + std::string(200, 'x') +
                             "... (100 more characters))",
                         "AuthenticateTRVLogin-XMLHttp status error: Bad Gateway"}));

TEST_F(ExchangeTest, ALoginMovedElsewhereOnTheServerIsFollowed) {
    const std::string query =
        "?DealerID=D1&Password=pw%231&Direction=IN&ConnType=WWW&DUNName=&TRVVersion=2.1";
    // The old address carries the same query as the new one, so the last check can tell that the
    // redirect's target was requested unchanged.
    run.settings.AuthenticateURL = server.url("/trv/OldLogin" + query);
    server.answer("/trv/OldLogin", {Reply("HTTP/1.1 302 Found", "<a>moved</a>",
                                          "Location: /trv/Login" + query + "\r\n")});
    server.answer("/trv/Login", {Ok("Success")});

    EXPECT_EQ(exchange.AuthenticateTRVLogin(), "Success");
    // The 302 itself leaves no entry, although its reason phrase is not "OK".
    EXPECT_EQ(log(), "");
    auto logins = server.requestsTo("/trv/Login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "GET");
    EXPECT_EQ(logins[0].target, "/trv/Login" + query);
}

TEST_F(ExchangeTest, ALoginThatCannotReachTheServerReportsTheAddressWithoutPassword) {
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // report.
    const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    run.settings.AuthenticateURL = refused + "/trv/Login?DealerID=D1&Password=pw%231&Direction=IN";
    // The same address with the password left empty; the two settings differ in nothing else, so
    // the report shows which of them was used.
    run.settings.AuthenticateURLForReports =
        refused + "/trv/Login?DealerID=D1&Password=&Direction=IN";

    EXPECT_EQ(endCode([&] { exchange.AuthenticateTRVLogin(); }), 1);

    const std::string report = shownReport();
    EXPECT_NE(report.find("\r\nSource = AuthenticateTRVLogin-" + std::string(HttpClientSource()) +
                          "\r\nNumber=-2147012867\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("-" + run.settings.AuthenticateURLForReports + "\r\n"), std::string::npos)
        << report;
    // The tries before the report are logged, each without the query that holds the password.
    EXPECT_TRUE(log().ends_with(report)) << log();
    // Searches the whole log and not just the report, since the entries for earlier tries could
    // give the password away too.
    EXPECT_EQ(log().find("pw%231"), std::string::npos);
    EXPECT_EQ(log().find("s3cret"), std::string::npos);
}

TEST_F(ExchangeTest, WithoutAnHttpClientTheExchangeFailsAsACallOnAMissingObject) {
    // Declared before the exchange that refers to it, so it is destroyed after it.
    NoHttpClients none;
    HttpServerExchange withoutClient(run, {none, *xml, *decoders, *digests});
    EXPECT_EQ(endCode([&] { withoutClient.GetDealerStatus(); }), 1);
    // The source ends in Parcelon rather than in HttpClientSource(), as the failure arises in the
    // exchange and not in an HTTP client.
    EXPECT_NE(shownReport().find("Source = GetDealerStatus-Parcelon\r\nNumber=424\r\n"),
              std::string::npos);
}

struct StatusCase {
    std::string answer;
    std::string dealerStatus;
    bool online;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.answer);
}

class AccountStatus : public ExchangeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AccountStatus, IsTheAnswerWithoutItsFirstCharacter) {
    // Both questions get the same body, so one case shows the text the dealer status returns and
    // how the online question judges that same text.
    server.answer("/trv/DealerStatus", {Ok(GetParam().answer)});
    server.answer("/trv/Online", {Ok(GetParam().answer)});
    EXPECT_EQ(exchange.GetDealerStatus(), GetParam().dealerStatus);
    EXPECT_EQ(exchange.GetOnlineStatus(), GetParam().online);
    EXPECT_EQ(log(), "");
}

// The first character goes whatever it is: a space, a letter of the answer itself ("Hold" gives
// "old") or a two-byte UTF-8 character as a whole. A byte order mark does not count as that
// character. What remains is online for "True" in either case shown and for the numbers 1 and -1;
// "0", "FALSE", an empty rest and other words such as "Online" are not.
INSTANTIATE_TEST_SUITE_P(
    Answers, AccountStatus,
    ::testing::Values(StatusCase{"xHold", "Hold", false}, StatusCase{"Hold", "old", false},
                      StatusCase{"", "", false}, StatusCase{"x", "", false},
                      StatusCase{"\xC3\xBCTrue", "True", true}, StatusCase{" true", "true", true},
                      StatusCase{"x-1", "-1", true}, StatusCase{"x1", "1", true},
                      StatusCase{"\xEF\xBB\xBFxTrue", "True", true}, StatusCase{"x0", "0", false},
                      StatusCase{"xFALSE", "FALSE", false}, StatusCase{"xOnline", "Online", false},
                      StatusCase{"True", "rue", false}));

TEST_F(ExchangeTest, AReasonOtherThanOkOnTheStatusQuestionsIsLoggedAndTheAnswerUsed) {
    server.answer("/trv/Online", {Reply("HTTP/1.1 404 Not Found", "xTrue")});
    // Unlike a login, which ends the run on a 404, this question still takes "xTrue" as online.
    EXPECT_TRUE(exchange.GetOnlineStatus());
    EXPECT_EQ(log(), statusEntry("GetOnlineStatus-XMLHttp status error: Not Found"));
}

// A status line without a reason phrase (as HTTP/2 has none) is judged by its code: 200 is
// as good as "OK" and leaves no entry; another code is logged by its number.
TEST_F(ExchangeTest, AStatusLineWithoutAReasonPhraseIsJudgedByItsCode) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's WinHTTP refuses a status line without a reason phrase";
    // The answers are used up in order, one for each call below: 200 without and with the trailing
    // space, then 503.
    server.answer("/trv/Online", {Reply("HTTP/1.1 200", "xTrue"), Reply("HTTP/1.1 200 ", "xTrue"),
                                  Reply("HTTP/1.1 503", "xTrue")});
    EXPECT_TRUE(exchange.GetOnlineStatus());
    EXPECT_TRUE(exchange.GetOnlineStatus());
    // Checked before the third call, so that the entry found afterwards can only come from the
    // 503.
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(exchange.GetOnlineStatus());
    EXPECT_EQ(log(), statusEntry("GetOnlineStatus-XMLHttp status error: 503"));
}

TEST_F(ExchangeTest, AFailedOnlineQuestionStopsThePollingTimerBeforeItReports) {
    fakes.windows.openMainWindow();
    fakes.windows.setTimer(5000, [] {});
    // Starts as true so that the test also fails if no message box opens and the handler never
    // runs.
    bool timerRanDuringReport = true;
    // Reads the timer's state at the moment the report opens; looking after the call could not
    // tell whether the timer stopped before or after the report.
    fakes.windows.onMessageBox = [&](const WindowEvent&) {
        timerRanDuringReport = fakes.windows.timerEnabled;
    };
    server.answer("/trv/Online", {Drop()});

    EXPECT_EQ(endCode([&] { exchange.GetOnlineStatus(); }), 1);

    EXPECT_FALSE(timerRanDuringReport);
    // The source names the HTTP client, which shows that the report is about the dropped
    // connection.
    EXPECT_NE(
        shownReport().find("Source = GetOnlineStatus-" + std::string(HttpClientSource()) + "\r\n"),
        std::string::npos);
}

}  // namespace
}  // namespace trv::test
