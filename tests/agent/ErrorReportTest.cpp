#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "AgentHarness.h"

namespace trv::test {
using namespace trv::agent;
namespace {

TEST(ErrorReport, ComposesTheReportText) {
    EXPECT_EQ(ErrorReport::composeReport("12/14/2026 10:58:03 AM", -2147221504, "Orders Upload",
                                         "Order upload failure: \r\n\r\nrefused"),
              "\r\nError occured at 12/14/2026 10:58:03 AM\r\nSource = Orders Upload\r\n"
              "Number=-2147221504\r\nDescription = Order upload failure: \r\n\r\nrefused\r\n");
}

// A call names what the report does; two bare flags, or the two names swapped, do not build.
template <typename Shown, typename Ends>
constexpr bool kReportTakes =
    std::is_invocable_v<decltype(&ErrorReport::ReportError), ErrorReport&, std::int32_t,
                        const std::string&, const std::string&, Shown, Ends>;
static_assert(kReportTakes<ReportShown, ReportEnds>);
static_assert(!kReportTakes<bool, bool>);
static_assert(!kReportTakes<ReportEnds, ReportShown>);

TEST(ErrorReport, HangsUpLogsShowsAndEnds) {
    AgentHarness agent;
    agent.folder.write("Parcelon.log", "earlier run\r\n");

    EXPECT_THROW(agent.run.errors.ReportError(13, "ReadINI-Parcelon", "Type mismatch", kShow, kEnd),
                 ProgramEnd);

    EXPECT_EQ(agent.services.calls, std::vector<std::string>{"HangupDUN"});
    const std::string report =
        "\r\nError occured at 12/14/2026 10:58:03 AM\r\nSource = ReadINI-Parcelon\r\n"
        "Number=13\r\nDescription = Type mismatch\r\n";
    EXPECT_EQ(agent.log(), "earlier run\r\n" + report);
    auto boxes = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, report);
    EXPECT_EQ(boxes[0].style, 16);
    EXPECT_EQ(boxes[0].title, "TRV");
}

TEST(ErrorReport, WithoutShowAndEndItOnlyHangsUpAndLogs) {
    AgentHarness agent;
    agent.run.errors.ReportError(-2147221504, "Orders Upload", "x", kLogOnly, kGoOn);
    EXPECT_TRUE(agent.fakes.windows.events.empty());
    EXPECT_EQ(agent.services.calls, std::vector<std::string>{"HangupDUN"});
    EXPECT_TRUE(agent.run.errors.failureReported());
}

TEST(ErrorReport, AnUnwritableLogDoesNotStopTheReport) {
    AgentHarness agent;
    std::filesystem::create_directory(agent.folder.file("Parcelon.log"));  // cannot be appended
    EXPECT_THROW(agent.run.errors.ReportError(53, "X-Parcelon", "File not found", kShow, kEnd),
                 ProgramEnd);
    const auto boxes = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << "the unwritable log, then the report";
    EXPECT_NE(boxes[1].text.find("Source = X-Parcelon"), std::string::npos) << boxes[1].text;
}

// What the log cannot take goes to the standard error stream through the platform: the
// reason once, then every entry as it would have been logged. Nobody reads the standard error
// of a program the business program starts, and a program folder the user cannot write
// (installed by one user, run by another) keeps every entry out: the user is told once, in a
// message box, which log cannot be written and who can mend it.
TEST(ErrorReport, WhatTheLogCannotTakeGoesToStandardErrorAndTheUserIsToldOnce) {
    AgentHarness working;
    working.run.errors.WriteLogEntry("logged\r\n");
    EXPECT_EQ(working.fakes.windows.standardError, "") << "the log took it";

    AgentHarness agent;
    std::filesystem::create_directory(agent.folder.file("Parcelon.log"));  // cannot be appended
    agent.run.errors.WriteLogEntry("first\r\n");
    agent.run.errors.WriteLogEntry("second\r\n");

    const std::string& written = agent.fakes.windows.standardError;
    const std::string reason = "The log " + agent.run.errors.logPath() + " cannot be written: ";
    ASSERT_EQ(written.rfind(reason, 0), 0u) << written;
    const std::size_t reasonEnd = written.find('\n');
    ASSERT_NE(reasonEnd, std::string::npos);
    EXPECT_GT(reasonEnd, reason.size()) << "the failure's description follows";
    EXPECT_EQ(written.substr(reasonEnd + 1), "first\r\nsecond\r\n");
    const auto boxes = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 48);
    EXPECT_EQ(boxes[0].title, "TRV");
    EXPECT_TRUE(boxes[0].text.starts_with(reason)) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("whoever installed TRV"), std::string::npos) << boxes[0].text;
}

TEST(ErrorReport, EntriesAreWrittenInTheCodePage) {
    AgentHarness agent;
    // The two UTF-8 bytes C3 BC become the single byte FC in the file.
    agent.run.errors.WriteLogEntry("M\xC3\xBCller\r\n");
    EXPECT_EQ(agent.log(), "M\xFCller\r\n");
}

// A whole answer may reach a report (an upload refused with a page of hundreds of MB); the
// log entry and the message keep its first 64 K characters and say how much was left out.
TEST(ErrorReport, ALongReportIsCutInTheLogAndOnScreen) {
    AgentHarness agent;
    const std::string answer = std::string(70000, 'x') + "\xC3\xBC";  // ends in a two-byte ü
    EXPECT_THROW(agent.run.errors.ReportError(-2147221504, "DownloadAcks", answer, kShow, kEnd),
                 ProgramEnd);
    const std::string head =
        "\r\nError occured at 12/14/2026 10:58:03 AM\r\nSource = DownloadAcks\r\n"
        "Number=-2147221504\r\nDescription = ";
    const std::size_t shown = kLongestLogEntry - head.size();
    const std::string expected = head + std::string(shown, 'x') + "... (" +
                                 std::to_string(70000 - shown + 1 + 2) + " more characters)";
    auto boxes = agent.fakes.windows.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(agent.log(), expected + "\r\n") << "a cut entry still ends its line";

    agent.run.dialog.ShowMessage(answer, "TRV", 64);
    auto dialogs = agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, std::string(kLongestMessage, 'x') + "... (" +
                                   std::to_string(70000 - kLongestMessage + 1) +
                                   " more characters)");
}

// One run writes thousands of entries (four for every file a download list brings): the log
// is opened once and kept open, so an entry goes to the file the run opened even when that
// file has been moved meanwhile.
TEST(ErrorReport, TheLogIsKeptOpenForTheRun) {
    AgentHarness agent;
    agent.run.errors.WriteLogEntry("first\r\n");
    std::filesystem::rename(agent.folder.file("Parcelon.log"), agent.folder.file("moved.log"));
    agent.run.errors.WriteLogEntry("second\r\n");
    EXPECT_FALSE(agent.folder.exists("Parcelon.log"));
    EXPECT_EQ(agent.folder.read("moved.log"), "first\r\nsecond\r\n");
}

// A log past 10 MB becomes Parcelon.log.1 (replacing an older one) before the next entry.
TEST(ErrorReport, AFullLogIsRenamedBeforeTheNextEntry) {
    AgentHarness agent;
    agent.folder.write("Parcelon.log.1", "oldest");
    agent.folder.write("Parcelon.log", std::string(kLogRotationBytes, 'a'));
    agent.run.errors.WriteLogEntry("at the limit\r\n");
    EXPECT_EQ(agent.folder.read("Parcelon.log.1"), "oldest") << "not past the limit yet";
    // The size is checked before writing, and a file of exactly the limit is not past it, so this
    // entry of 14 bytes, CR and LF included, still goes into the old file.
    EXPECT_EQ(agent.log().size(), kLogRotationBytes + 14);

    // The file is now 14 bytes over the limit, so it replaces the older one and this entry starts
    // a new log.
    agent.run.errors.WriteLogEntry("next\r\n");
    EXPECT_EQ(agent.log(), "next\r\n");
    EXPECT_EQ(agent.folder.read("Parcelon.log.1").size(), kLogRotationBytes + 14);
}

}  // namespace
}  // namespace trv::test
