/*
 * Runs the polling loop against a scripted server, fake windows and a fake clock. A test queues
 * the answers for acknowledgements, downloads and online checks, starts the loop and lets the
 * event loop run until the windows are unloaded. It then compares the recorded calls, windows,
 * opened pages and elapsed time. A full tick fetches acknowledgements, then files, then asks
 * whether the dealer is online; a normal end hangs up and unloads everything, while a failure is
 * reported and ends the agent with another exit code.
 */
#include "TimerAckLoop.h"

#include <gtest/gtest.h>

#include "AgentHarness.h"
#include "ErrorReport.h"
#include "RunSequence.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Calls = std::vector<std::string>;
using std::chrono::seconds;

// A run that has logged in, with the polling loop wired to the scripted server.
struct LoopFixture {
    // The loop is already constructed when this body runs, yet it sees these values, because it
    // works on the harness's run and reads the period when it is started. Changes to the run must
    // therefore be made before run() is called.
    explicit LoopFixture(const std::string& functionKey, const std::string& openWebApp = "Y",
                         std::int16_t periodSeconds = 5) {
        agent.run.request.FunctionKey = functionKey;
        agent.run.request.OpenWebApp = openWebApp;
        agent.run.settings.AckPollPeriodSeconds = periodSeconds;
        agent.run.settings.DownloadCompleteURL = "http://server.example/trv/Done?Password=secret";
        agent.fakes.system.temp = agent.folder.path() + "/";
        agent.fakes.shell.lookup = {42, "/usr/bin/web-browser"};
    }

    // Starts the loop and runs events until the loop has closed every window; the exit code.
    int run() {
        loop.StartAckLoop();
        // Taken after the start and before the first event, so elapsed() counts the waiting for
        // ticks and the pauses inside them.
        started = agent.fakes.clock.now();
        return agent.fakes.windows.runEventLoop();
    }

    seconds elapsed() const {
        return std::chrono::duration_cast<seconds>(agent.fakes.clock.now() - started);
    }

    // The order of these members matters: webApp refers to the harness, and the loop refers to
    // both. They are destroyed in reverse, so the loop goes first.
    AgentHarness agent;
    BrowserWebApp webApp{agent.run};
    // The scripted services fill two roles of the loop at once, which puts the calls of both into
    // one ordered list.
    TimerAckLoop loop{agent.run, agent.services, agent.services, webApp};
    std::chrono::steady_clock::time_point started;
};

TEST(TimerAckLoop, TicksUntilTheDealerIsOfflineThenHangsUpAndClosesAll) {
    LoopFixture fixture("F8");
    // One answer is used per tick, so the third tick is the one that finds the dealer offline.
    fixture.agent.services.online = {true, true, false};

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    EXPECT_EQ(fixture.agent.services.calls,
              (Calls{"DownloadAcks", "DownloadFiles", "GetOnlineStatus", "DownloadAcks",
                     "DownloadFiles", "GetOnlineStatus", "DownloadAcks", "DownloadFiles",
                     "GetOnlineStatus", "HangupDUN"}));
    // No acknowledgements or downloads are queued, so the ticks themselves show nothing.
    EXPECT_EQ(fixture.agent.fakes.windows.kinds(), Calls{"unload-all"});
    // Three periods of five seconds: the first tick comes a full period after the start, not at
    // once.
    EXPECT_EQ(fixture.elapsed(), seconds(15));
    EXPECT_FALSE(fixture.agent.fakes.windows.timerEnabled);
}

TEST(TimerAckLoop, AnF8RunPollsAfterTheLoginUntilTheDealerIsOffline) {
    AgentHarness agent("/f F8 /d D1 /p secret /o y");
    agent.writeIni();
    agent.fakes.system.temp = agent.folder.path() + "/";
    agent.fakes.shell.lookup = {42, "/usr/bin/web-browser"};
    // An empty text means that the tick brought nothing. Ticks one and three therefore give the
    // two dialogs expected below, and tick two gives the one opened page.
    agent.services.acks =
        Summaries({"1 acknowledgement(s) received.", "", "2 acknowledgement(s) received."});
    agent.services.downloads = Summaries({"", "1 file(s) received."});
    agent.services.online = {true, true, false};
    BrowserWebApp webApp(agent.run);
    TimerAckLoop loop(agent.run, agent.services, agent.services, webApp);

    // Main sets up the run and starts the loop; the ticks happen in the event loop called next.
    RunSequence(agent.run, {agent.services, agent.services, loop, webApp}).Main();
    EXPECT_EQ(agent.fakes.windows.runEventLoop(), agent_exit::kDone);

    // The web application first (with its warning: the default browser is another one),
    // then three ticks.
    EXPECT_EQ(agent.fakes.windows.kinds(),
              (Calls{"progress", "progress", "progress", "progress", "progress-closed",
                     "messagebox", "dialog", "dialog", "unload-all"}));
    EXPECT_EQ(agent.fakes.shell.automated.size(), 1u);
    using Opened = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(agent.fakes.shell.opened,
              (Opened{{"/usr/bin/web-browser", agent.run.settings.DownloadCompleteURL}}));
    // Without this check, an empty address on both sides would satisfy the comparison above.
    EXPECT_FALSE(agent.run.settings.DownloadCompleteURL.empty());
    EXPECT_EQ(agent.services.calls.back(), "HangupDUN");
}

TEST(TimerAckLoop, F5TicksFetchNoAcknowledgements) {
    LoopFixture fixture("f5");
    fixture.agent.services.online = {true, false};
    // Queued so that a fetch made by mistake would have something to show. The key is given in
    // lower case, which must select the same behaviour as F5.
    fixture.agent.services.acks = Summaries({"never fetched"});

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    EXPECT_EQ(fixture.agent.services.calls,
              (Calls{"DownloadFiles", "GetOnlineStatus", "DownloadFiles", "GetOnlineStatus",
                     "HangupDUN"}));
}

TEST(TimerAckLoop, TheFirstOfflineAnswerStopsTheLoopEvenAfterAMessage) {
    LoopFixture fixture("F10");
    fixture.agent.services.acks = Summaries({"3 acknowledgement(s) received."});
    // The offline answer comes in the same tick as the message: the dialog is shown first, then
    // the loop ends without a second tick.
    fixture.agent.services.online = {false};

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    EXPECT_EQ(fixture.agent.fakes.windows.kinds(), (Calls{"dialog", "unload-all"}));
    auto dialog = fixture.agent.fakes.windows.eventsOf("dialog").at(0);
    EXPECT_EQ(dialog.text, "3 acknowledgement(s) received.");
    EXPECT_EQ(dialog.title, "TRV");
    EXPECT_EQ(dialog.style, 64);
    EXPECT_EQ(fixture.agent.services.calls.back(), "HangupDUN");
}

TEST(TimerAckLoop, WithoutTheWebAppOneTickRunsAndPausesOneSecondAfterEachThingShown) {
    LoopFixture fixture("F8", "n");
    fixture.agent.services.acks = Summaries({"2 acknowledgement(s) received."});
    fixture.agent.services.downloads = Summaries({"1 file(s) received."});
    // Two online answers are queued, but one tick uses just the first; a loop that went on would
    // use the second and record more calls.
    fixture.agent.services.online = {true, true};

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    // The online check is still made, and its "online" does not keep the loop going.
    EXPECT_EQ(fixture.agent.services.calls,
              (Calls{"DownloadAcks", "DownloadFiles", "GetOnlineStatus", "HangupDUN"}));
    EXPECT_EQ(fixture.agent.fakes.windows.kinds(), (Calls{"dialog", "unload-all"}));
    using Opened = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(fixture.agent.fakes.shell.opened,
              (Opened{{"/usr/bin/web-browser", fixture.agent.run.settings.DownloadCompleteURL}}));
    // Five seconds until the tick, one after the dialog and one after the opened page, seven in
    // all.
    EXPECT_EQ(fixture.elapsed(), seconds(5 + 1 + 1));
}

TEST(TimerAckLoop, ATickThatFallsDueDuringAPauseIsSkipped) {
    // A one-second period: the next tick falls due twice inside the two pauses.
    LoopFixture fixture("F8", "N", 1);
    // The "second tick" texts are bait: if a tick that fell due during a pause were still run, it
    // would add a second dialog and more calls.
    fixture.agent.services.acks = Summaries({"1 acknowledgement(s) received.", "second tick"});
    fixture.agent.services.downloads = Summaries({"1 file(s) received.", "second tick"});

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    EXPECT_EQ(fixture.agent.services.calls,
              (Calls{"DownloadAcks", "DownloadFiles", "GetOnlineStatus", "HangupDUN"}));
    EXPECT_EQ(fixture.agent.fakes.windows.eventsOf("dialog").size(), 1u);
}

struct ResultCase {
    std::string key;  // "acks" or "downloads"
    ListDownload::Outcome outcome;
    std::size_t length;  // in characters; each is two bytes in UTF-8
};

// GoogleTest finds this function by the argument's type and uses it to print a failing case, for
// example "acks", the outcome's number and the length, instead of raw bytes.
void PrintTo(const ResultCase& c, std::ostream* out) {
    *out << c.key << ' ' << static_cast<int>(c.outcome) << ' ' << c.length;
}

class ListResult : public ::testing::TestWithParam<ResultCase> {};

// A summary is shown (acknowledgements) or opens the "download complete" page (downloads)
// however long it is; a failure is reported and ends the agent however short it is.
TEST_P(ListResult, IsShownOrReportedByWhatHappenedNotByItsLength) {
    const ResultCase& c = GetParam();
    LoopFixture fixture("F8");
    std::string text;
    // Two bytes per character keep the byte count apart from the character count: a length of 201
    // makes 402 bytes.
    for (std::size_t i = 0; i < c.length; ++i) text += "\xC3\xBC";  // "ü"
    // Bound by reference, so the answer pushed below lands in the script of the list under test;
    // the other list stays empty.
    auto& answers =
        c.key == "acks" ? fixture.agent.services.acks : fixture.agent.services.downloads;
    answers.push_back({c.outcome, text, ""});

    const int code = fixture.run();

    auto& windows = fixture.agent.fakes.windows;
    if (c.outcome == ListDownload::Outcome::Stored) {
        EXPECT_EQ(code, agent_exit::kDone);
        auto dialogs = windows.eventsOf("dialog");
        // Each list has its own way of showing a stored result: acknowledgements give one dialog
        // and no page, downloads give one page and no dialog.
        ASSERT_EQ(dialogs.size(), c.key == "acks" ? 1u : 0u);
        if (!dialogs.empty()) {
            EXPECT_EQ(dialogs[0].text, text);
        }
        EXPECT_EQ(fixture.agent.fakes.shell.opened.size(), c.key == "acks" ? 0u : 1u);
        EXPECT_TRUE(windows.eventsOf("messagebox").empty());
    } else {
        EXPECT_EQ(code, agent_exit::kFailureReported);
        EXPECT_TRUE(windows.eventsOf("dialog").empty());
        EXPECT_TRUE(fixture.agent.fakes.shell.opened.empty());
        auto boxes = windows.eventsOf("messagebox");
        // Has to be an ASSERT, because the next checks index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        const std::string source = c.key == "acks" ? "DownloadAcks" : "DownloadFiles";
        EXPECT_NE(boxes[0].text.find("Source = " + source + "\r\nNumber=-2147221504\r\n"),
                  std::string::npos);
        EXPECT_NE(fixture.agent.log().find("Source = " + source), std::string::npos);
        // The report hangs up; nothing after the report runs.
        EXPECT_EQ(fixture.agent.services.calls.back(), "HangupDUN");
        EXPECT_FALSE(windows.anyWindowLoaded());
    }
}

using Outcome = ListDownload::Outcome;
INSTANTIATE_TEST_SUITE_P(Outcomes, ListResult,
                         ::testing::Values(ResultCase{"acks", Outcome::Stored, 201},
                                           ResultCase{"acks", Outcome::Failed, 20},
                                           ResultCase{"downloads", Outcome::Stored, 1200},
                                           ResultCase{"downloads", Outcome::Failed, 5}));

// Files of either list that could not be stored are told in one message after both lists.
TEST(TimerAckLoop, TellsTheRefusedFilesOfBothListsInOneMessage) {
    LoopFixture fixture("F8", "N");
    fixture.agent.services.acks = {
        ListDownload{Outcome::Stored, "1 acknowledgment file(s) downloaded.", "CON refused\r\n"}};
    // This list stored nothing and has no summary, but its refused file must still be told.
    fixture.agent.services.downloads = {ListDownload{Outcome::Nothing, "", "dir/ refused\r\n"}};

    EXPECT_EQ(fixture.run(), agent_exit::kDone);

    auto dialogs = fixture.agent.fakes.windows.eventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].text, "1 acknowledgment file(s) downloaded.");
    // The refusals are joined in the order of the lists, acknowledgements first, and each brings
    // its own line end.
    EXPECT_EQ(dialogs[1].text, "CON refused\r\ndir/ refused\r\n");
    EXPECT_EQ(dialogs[1].style, 48);
    EXPECT_TRUE(fixture.agent.fakes.shell.opened.empty()) << "no download arrived";
}

TEST(TimerAckLoop, AFailureInsideATickIsReportedAndEndsTheAgent) {
    LoopFixture fixture("F8");
    fixture.agent.services.acks = Summaries({"1 acknowledgement(s) received."});
    // Makes the dialog for the acknowledgement summary throw in the middle of the tick.
    fixture.agent.fakes.windows.failDialogs = true;  // the icon file is missing

    EXPECT_EQ(fixture.run(), agent_exit::kFailureReported);

    EXPECT_NE(fixture.agent.log().find("Source = tmrAckLoop_Timer-Parcelon\r\nNumber=53\r\n"),
              std::string::npos);
    // DownloadFiles and GetOnlineStatus are absent: the failure leaves the tick at once, and what
    // follows is the hang-up.
    EXPECT_EQ(fixture.agent.services.calls, (Calls{"DownloadAcks", "HangupDUN"}));
}

TEST(TimerAckLoop, ThePeriodIsA16BitNumberOfMilliseconds) {
    // 32 seconds give 32000 milliseconds, which fits below the 16-bit limit of 32767; 33 seconds
    // would give 33000, so the start must fail with an overflow instead of setting a wrapped
    // interval.
    LoopFixture longest("F8", "Y", 32);
    longest.loop.StartAckLoop();
    EXPECT_EQ(longest.agent.fakes.windows.timerInterval, 32000);
    EXPECT_TRUE(longest.agent.fakes.windows.mainWindowLoaded);

    LoopFixture tooLong("F8", "Y", 33);
    try {
        tooLong.loop.StartAckLoop();
        FAIL() << "no overflow";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kOverflow);
    }
}

}  // namespace
}  // namespace trv::test
