/*
 * Drives whole runs of the agent through runMain against fake windows, services, processes and
 * settings, and checks the exit code, the order of the service calls, the windows and the log. A
 * test builds an AgentHarness from a command line, writes the settings, changes what the fakes
 * answer and then starts the run, so this setup has to come before runMain. The run goes from the
 * switches and settings through the connection and the login to the work of the function key,
 * which may end in the polling loop. A reported failure adds HangupDUN to the calls, and
 * callsWithout leaves it out where only the other work matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AgentHarness.h"
#include "ErrorReport.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Calls = std::vector<std::string>;

struct LoginCase {
    std::string answer;
    std::string message;  // "" when the login is accepted
};

// GoogleTest finds PrintTo through the namespace of its argument and uses it to show the parameter
// in the test output. The quotes keep an empty answer visible.
void PrintTo(const LoginCase& c, std::ostream* out) {
    *out << '"' << c.answer << '"';
}

class LoginAnswer : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginAnswer, IsClassifiedByTheFirstMatchingRule) {
    AgentHarness agent("/f F8 /d D1 /p secret");
    agent.writeIni();
    agent.services.login = GetParam().answer;

    // A refused login is a normal end of the run: it shows its message and still returns kDone,
    // with no error report.
    EXPECT_EQ(agent.runMain(), agent_exit::kDone);

    auto boxes = agent.fakes.windows.eventsOf("messagebox");
    if (GetParam().message.empty()) {
        EXPECT_TRUE(boxes.empty());
        // F8 without /o goes straight from the login to the polling loop, so StartAckLoop here
        // proves that the answer was accepted.
        EXPECT_EQ(agent.services.calls, (Calls{"AuthenticateTRVLogin", "StartAckLoop"}));
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].style, 64);
        EXPECT_EQ(boxes[0].title, "TRV");
        EXPECT_EQ(boxes[0].text, GetParam().message);
        EXPECT_EQ(agent.fakes.windows.kinds().back(), "unload-all");
        EXPECT_EQ(agent.services.calls, (Calls{"AuthenticateTRVLogin"}));
    }
}

const std::string kLoginFailed =
    "TRV Login failed.  Make sure your username/password are correct and try again.";

// Upper and lower case do not matter, but the answer must match as a whole: "Success" with a line
// feed after it and "INACTIVE since May" both fall through to the general failure, as does an
// empty answer. The not-found text is the exception, recognised inside a page.
INSTANTIATE_TEST_SUITE_P(
    Answers, LoginAnswer,
    ::testing::Values(
        LoginCase{"success", ""}, LoginCase{"SUCCESS", ""},
        LoginCase{"<html>Object Not Found</html>",
                  "Error - Unable to connect to the TRV using your Internet connection - Please "
                  "try again (If you continue getting this message, try using the TRV 800 modem "
                  "dialup method)."},
        LoginCase{"inactive", "Your account is currently inactive."},
        LoginCase{"TERMINATED", "Your account has been terminated."}, LoginCase{"", kLoginFailed},
        LoginCase{"Success\n", kLoginFailed}, LoginCase{"INACTIVE since May", kLoginFailed}));

TEST(RunSequence, ShowsTheConnectionStepsAndClosesTheProgressAfterTheLogin) {
    AgentHarness agent("/f F9");
    agent.writeIni();

    EXPECT_EQ(agent.runMain(), agent_exit::kDone);

    auto& windows = agent.fakes.windows;
    EXPECT_EQ(windows.kinds(),
              (Calls{"progress", "progress", "progress", "progress", "progress-closed"}));
    std::vector<int> steps;
    for (const auto& event : windows.eventsOf("progress")) steps.push_back(event.step);
    // Steps 2 to 4 belong to dial-up and are missing because this run does not dial; the calls
    // below hold no DialDUN.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 5, 6}));
    EXPECT_EQ(windows.eventsOf("progress")[3].title, "Complete.");
    // An unknown function key ends the run right after the login, without a message.
    EXPECT_EQ(agent.services.calls, (Calls{"AuthenticateTRVLogin"}));
    // Closing the window is not enough: while the progress stays active, a later step would open
    // it again.
    EXPECT_FALSE(agent.run.progress.active());
}

// The calls are the complete expected list, compared exactly, so an extra call or a changed order
// fails the case as well as a missing one.
struct KeyCase {
    std::string arguments;
    Calls calls;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.arguments;
}

class FunctionKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FunctionKey, DispatchesTheWorkInOrder) {
    AgentHarness agent(GetParam().arguments);
    agent.writeIni();
    agent.runMain();
    EXPECT_EQ(agent.services.calls, GetParam().calls);
}

// Function keys and the value of /o are read without regard to case. With /o Y, F5 and F8 launch
// before the polling loop and F10 after it. In the last case two spaces stand before the Y, and
// the run behaves as if /o had not been given.
INSTANTIATE_TEST_SUITE_P(
    Keys, FunctionKey,
    ::testing::Values(KeyCase{"/f F5 /o Y", {"AuthenticateTRVLogin", "LaunchTRV", "StartAckLoop"}},
                      KeyCase{"/f f8 /o y", {"AuthenticateTRVLogin", "LaunchTRV", "StartAckLoop"}},
                      KeyCase{"/f F8 /o N", {"AuthenticateTRVLogin", "StartAckLoop"}},
                      KeyCase{"/f f10 /o Y",
                              {"AuthenticateTRVLogin", "GetDealerStatus", "GetArrayOfFiles",
                               "UploadOrders", "StartAckLoop", "LaunchTRV"}},
                      KeyCase{"/f F10",
                              {"AuthenticateTRVLogin", "GetDealerStatus", "GetArrayOfFiles",
                               "UploadOrders", "StartAckLoop"}},
                      KeyCase{"/f F10 /o  Y",
                              {"AuthenticateTRVLogin", "GetDealerStatus", "GetArrayOfFiles",
                               "UploadOrders", "StartAckLoop"}}));

TEST(RunSequence, HoldRefusesTheOrdersInTheDialog) {
    AgentHarness agent("/f F10 /o Y");
    agent.writeIni();
    agent.services.dealerStatus = "HOLD";

    EXPECT_EQ(agent.runMain(), agent_exit::kDone);

    // The hold stops the run before the files are listed, and the polling loop is not started
    // either. It still ends with kDone, since a refusal is not a failure of the run.
    EXPECT_EQ(agent.services.calls, (Calls{"AuthenticateTRVLogin", "GetDealerStatus"}));
    auto dialogs = agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].style, 16);
    EXPECT_EQ(dialogs[0].text,
              "We are unable to accept your order.  Please call our credit department.");
}

TEST(RunSequence, AConfirmationOf200CharactersDeletesTheMarker) {
    TempFolder rx4;
    rx4.write("failure", "");
    AgentHarness agent("/f F10 /s " + rx4.file("failure"));
    agent.writeIni();
    // 200 characters is the longest answer taken as a confirmation; the next test sends 201 and
    // gets a failed upload.
    agent.services.uploadAnswer = std::string(200, 'x');

    EXPECT_EQ(agent.runMain(), agent_exit::kDone);

    // The marker named by /s goes away once the upload is confirmed, so its absence tells of
    // success.
    EXPECT_FALSE(rx4.exists("failure"));
    auto dialogs = agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].style, 64);
    EXPECT_EQ(dialogs[0].text, std::string(200, 'x'));
}

TEST(RunSequence, ALongerAnswerIsAFailedUploadThatKeepsTheMarker) {
    TempFolder rx4;
    rx4.write("failure", "");
    AgentHarness agent("/f F10 /s " + rx4.file("failure"));
    agent.writeIni();
    agent.services.uploadAnswer = std::string(201, 'x');

    // The failed upload decides the exit code even though the run carries on into the polling loop
    // afterwards.
    EXPECT_EQ(agent.runMain(), agent_exit::kUploadFailed);

    EXPECT_TRUE(rx4.exists("failure"));
    const std::string shown = "Order upload failure: \r\n\r\n" + std::string(201, 'x');
    auto dialogs = agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].style, 16);
    EXPECT_EQ(dialogs[0].text, shown);
    // The dialog has already shown the text, so the report goes to the log alone and the user does
    // not see the same failure twice.
    EXPECT_TRUE(agent.fakes.windows.eventsOf("messagebox").empty()) << "logged, not shown";
    EXPECT_NE(agent.log().find("Source = Orders Upload\r\nNumber=-2147221504\r\nDescription = " +
                               shown + "\r\n"),
              std::string::npos);
    // The report hangs up first; the run goes on into the polling loop.
    EXPECT_EQ(agent.services.calls,
              (Calls{"AuthenticateTRVLogin", "GetDealerStatus", "GetArrayOfFiles", "UploadOrders",
                     "HangupDUN", "StartAckLoop"}));
}

// The answer is the body that came back and shown is the whole dialog text, in which the status
// line appears only when the body is empty.
struct RefusedUploadCase {
    std::string answer;
    std::string statusLine;
    std::string shown;
};

void PrintTo(const RefusedUploadCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.statusLine);
}

class RefusedUpload : public ::testing::TestWithParam<RefusedUploadCase> {};

// An error status means the orders did not arrive, however short the page that came with it.
TEST_P(RefusedUpload, IsAFailedUploadWhateverTheLengthOfItsAnswer) {
    TempFolder rx4;
    rx4.write("failure", "");
    AgentHarness agent("/f F10 /s " + rx4.file("failure"));
    agent.writeIni();
    agent.services.uploadAnswer = GetParam().answer;
    // The status has to outweigh the length rule: "Orders received." has 16 characters and would
    // pass as a confirmation under the limit of 200.
    agent.services.uploadStatusSuccessful = false;
    agent.services.uploadStatusLine = GetParam().statusLine;

    EXPECT_EQ(agent.runMain(), agent_exit::kUploadFailed);

    EXPECT_TRUE(rx4.exists("failure"));
    auto dialogs = agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].style, 16);
    EXPECT_EQ(dialogs[0].text, GetParam().shown);
    EXPECT_NE(agent.log().find("Source = Orders Upload\r\nNumber=-2147221504\r\nDescription = " +
                               GetParam().shown + "\r\n"),
              std::string::npos);
    // The refusal does not end the run: apart from hang-ups, the last call is still the start of
    // the polling loop.
    EXPECT_EQ(agent.callsWithout("HangupDUN").back(), "StartAckLoop");
}

// With a body, the user reads the body; without one, the status line takes its place so that the
// message does not end after the colon.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RefusedUpload,
    ::testing::Values(RefusedUploadCase{"Orders received.", "500 Internal Server Error",
                                        "Order upload failure: \r\n\r\nOrders received."},
                      RefusedUploadCase{"", "503 Service Unavailable",
                                        "Order upload failure: \r\n\r\n503 Service Unavailable"}));

TEST(RunSequence, AMissingMarkerCountsAsDeleted) {
    TempFolder rx4;
    AgentHarness agent("/f F10 /s " + rx4.file("failure"));
    agent.writeIni();
    EXPECT_EQ(agent.runMain(), agent_exit::kDone);
    // The marker was never created, and the empty log shows that deleting a missing file is not
    // treated as an error.
    EXPECT_EQ(agent.log(), "");
}

TEST(RunSequence, AMarkerThatCannotBeDeletedIsReported) {
    TempFolder rx4;
    // A folder under the marker's name makes the deletion fail without relying on file
    // permissions, which would not hold back every user.
    std::filesystem::create_directory(rx4.file("failure"));
    AgentHarness agent("/f F10 /s " + rx4.file("failure"));
    agent.writeIni();

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);

    auto boxes = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Source = Main-Parcelon"), std::string::npos);
    // The hang-up made by the report is the last call, so the polling loop was not reached after
    // the failed deletion.
    EXPECT_EQ(agent.services.calls.back(), "HangupDUN");
}

TEST(RunSequence, ADialogThatCannotBeShownIsReported) {
    AgentHarness agent("/f F10");
    agent.writeIni();
    agent.fakes.windows.failDialogs = true;

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);
    // The failed dialog surfaces as an error of the main routine with its number kept, not as a
    // failed upload.
    EXPECT_NE(agent.log().find("Source = Main-Parcelon\r\nNumber=53\r\n"), std::string::npos);
}

// A poll period that cannot be read ends the run with the report the calling program knows,
// and the line before it in the log names the key, its value and why.
TEST(RunSequence, APollPeriodThatCannotBeReadIsNamedInTheLog) {
    struct Case {
        std::string value;
        std::string why;
    };
    for (const Case& c :
         {Case{"1 ; seconds", "not a number: a ; after a value is part of the value"},
          Case{"abc", "not a number"}, Case{"", "empty"}}) {
        SCOPED_TRACE(c.value);
        AgentHarness agent("/f F10");
        // The second argument is the poll period exactly as it stands in the settings file, so the
        // text after the semicolon reaches the run as part of the value.
        agent.writeIni("", c.value);

        EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);

        auto boxes = agent.fakes.windows.eventsOf("messagebox");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Number=13\r\nDescription = Type mismatch\r\n"),
                  std::string::npos);
        const std::string log = agent.log();
        const std::string named = "AckPollPeriodSeconds in section APP of " +
                                  agent.folder.file("Parcelon.ini") + " is \"" + c.value +
                                  "\": " + c.why;
        // rfind with position 0 can match only at the start, so this checks that the log begins
        // with the line naming the key, ahead of the report.
        EXPECT_EQ(log.rfind(named, 0), 0u) << log;
    }
}

TEST(RunSequence, WithoutConfigurationTheRunEndsBeforeConnecting) {
    AgentHarness agent("/f F10");

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);

    // The first progress step comes before the settings are read, so the window is already up when
    // the report appears.
    EXPECT_EQ(agent.fakes.windows.kinds(), (Calls{"progress", "messagebox"}));
    auto report = agent.fakes.windows.eventsOf("messagebox")[0];
    EXPECT_EQ(report.style, 16);
    EXPECT_EQ(report.title, "TRV");
    EXPECT_EQ(report.text,
              "\r\nError occured at 12/14/2026 10:58:03 AM\r\nSource = ReadINI-Parcelon\r\n"
              "Number=13\r\nDescription = Type mismatch\r\n");
    // One line first names the file looked for and why it was not read, then the report.
    const std::string log = agent.log();
    const std::string named = "The settings file " + agent.folder.file("Parcelon.ini") +
                              " could not be read (File not found";
    EXPECT_EQ(log.rfind(named, 0), 0u) << log;
    const std::size_t lineEnd = log.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    // Cutting after the first line break leaves exactly the text of the message box. That text
    // starts with a line break of its own, which puts a blank line between the two entries.
    EXPECT_EQ(log.substr(lineEnd + 2), report.text);
    // No dialling and no login: the hang-up of the report is the one service call a run without
    // settings may make.
    EXPECT_EQ(agent.callsWithout("HangupDUN"), Calls{});
}

// Reported as what it is, not as the poll period that an empty file would lack. A folder
// of the file's name cannot be read by anyone, root included, on every system.
TEST(RunSequence, ASettingsFileThatCannotBeReadIsReportedAsUnreadable) {
    AgentHarness agent("/f F10");
    const std::string settings = agent.folder.file("Parcelon.ini");
    std::filesystem::create_directory(settings);

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);

    const auto reports = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("\r\nSource = ReadINI-Parcelon\r\n"), std::string::npos);
    EXPECT_NE(reports[0].text.find("\r\nDescription = The settings file " + settings +
                                   " cannot be read: "),
              std::string::npos)
        << reports[0].text;
    // The run must stop at the failed read; if it went on with empty settings, the missing poll
    // period would add a type mismatch.
    EXPECT_EQ(agent.log().find("Type mismatch"), std::string::npos) << agent.log();
    EXPECT_EQ(agent.callsWithout("HangupDUN"), Calls{});
}

// A file that is there is not said to be unreadable: the log names only the key it lacks.
TEST(RunSequence, AReadableSettingsFileIsNotNamedUnreadable) {
    AgentHarness agent("/f F10");
    // The file can be read but has no APP section, so the poll period is missing.
    agent.folder.write("Parcelon.ini", "[SETUP]\r\nConnectionType=WWW\r\n");

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);

    const std::string log = agent.log();
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << log;
    EXPECT_EQ(log.rfind("AckPollPeriodSeconds in section APP of ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n\r\nError occured at "), std::string::npos) << log;
}

TEST(RunSequence, ASwitchWithoutValueEndsTheRunBeforeTheConfigurationIsRead) {
    AgentHarness agent("/f F10 /o");
    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);
    // No settings are written here either, yet the source is the command line and not ReadINI,
    // which shows that the switches are checked first.
    EXPECT_NE(agent.log().find("Source = ParseCommandLine-Parcelon\r\nNumber=5\r\n"),
              std::string::npos);
}

TEST(RunSequence, OnNtSystemsStopsTheRemoteAccessServiceBeforeConnecting) {
    AgentHarness agent("/f F9");
    agent.writeIni();
    agent.fakes.system.version = OsVersion{2, 5, 1};
    // The fake process counts as running for three polls. The count must be down to zero at the
    // end, otherwise the run went on while the service was still stopping.
    agent.fakes.processes.activePolls = 3;

    agent.runMain();

    ASSERT_EQ(agent.fakes.processes.started.size(), 1u);
    const auto& started = agent.fakes.processes.started[0];
    // The service name contains spaces and has to stay one argument. With /y, net stops dependent
    // services without asking, a question nobody would answer in a minimized window.
    EXPECT_EQ(started.command, (Calls{"net", "stop", "remote access connection manager", "/y"}));
    EXPECT_EQ(started.style, WindowStyle::Minimized);
    EXPECT_TRUE(started.willWait);
    EXPECT_EQ(agent.fakes.processes.activePolls, 0) << "waited until the process ended";
}

TEST(RunSequence, ElsewhereNoServiceIsStopped) {
    AgentHarness agent("/f F9");
    agent.writeIni();
    agent.fakes.system.version = OsVersion{1, 4, 10};
    agent.runMain();
    EXPECT_TRUE(agent.fakes.processes.started.empty());
}

struct ConnectionCase {
    std::string type;
    bool dials;
};

void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << '"' << c.type << '"';
}

class ConnectionType : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionType, DialsOnlyForDialUpTypes) {
    AgentHarness agent("/f F9");
    agent.writeIni();
    agent.folder.write("Parcelon.ini", agent.folder.read("Parcelon.ini") +
                                           "[setup]\r\n");  // a second section is ignored
    agent.fakes.profile.write("SETUP", "ConnectionType", GetParam().type,
                              agent.folder.file("Parcelon.ini"));
    agent.runMain();
    // Dialling has to come before the login, so DialDUN counts only as the first call. The check
    // for an empty list guards the index.
    bool dialled = !agent.services.calls.empty() && agent.services.calls[0] == "DialDUN";
    EXPECT_EQ(dialled, GetParam().dials);
    // The second progress step is the same whether or not the run dials.
    EXPECT_EQ(agent.fakes.windows.eventsOf("progress")[1].step, 1);
}

// RAS, ISP and RASDIAL dial in any mix of case. An unknown or empty type is not an error: it
// connects without dialling, like WWW and LAN.
INSTANTIATE_TEST_SUITE_P(
    Types, ConnectionType,
    ::testing::Values(ConnectionCase{"RAS", true}, ConnectionCase{"ras", true},
                      ConnectionCase{"IsP", true}, ConnectionCase{"RASDIAL", true},
                      ConnectionCase{"WWW", false}, ConnectionCase{"LAN", false},
                      ConnectionCase{"XYZ", false}, ConnectionCase{"", false}));

TEST(RunSequence, ADialFailureIsReportedAsTheConnectionStepsFailure) {
    AgentHarness agent("/f F10");
    agent.writeIni();
    agent.fakes.profile.write("SETUP", "ConnectionType", "RAS", agent.folder.file("Parcelon.ini"));
    agent.services.onDial = [] { throw Failure(6, "Parcelon", "Overflow"); };

    EXPECT_EQ(agent.runMain(), agent_exit::kFailureReported);
    // The failure is thrown with the source Parcelon, and the connection step puts its own name in
    // front while the number 6 stays.
    EXPECT_NE(agent.log().find("Source = LaunchConnection-Parcelon\r\nNumber=6\r\n"),
              std::string::npos);
    // After the failed dial the run hangs up and does not try to log in.
    EXPECT_EQ(agent.services.calls, (Calls{"DialDUN", "HangupDUN"}));
}

}  // namespace
}  // namespace trv::test
