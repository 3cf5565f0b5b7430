#include "DealerStop.h"

#include <gtest/gtest.h>

#include "AgentHarness.h"

namespace trv::test {
using namespace trv::agent;
namespace {

// Closing the progress or the transfer window asks the dealer; Yes ends the run there, with
// the line hung up and the stop in the log; No changes nothing.
TEST(DealerStop, AsksAndStopsTheRunOnYesOnly) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AgentHarness harness;
        harness.fakes.windows.answerYes = yes;
        DealerStop stop(harness.run, harness.services);
        harness.fakes.windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating."});

        harness.fakes.windows.closeByUser();

        const auto questions = harness.fakes.windows.eventsOf("question");
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, "TRV");
        EXPECT_EQ(questions[0].text, DealerStop::kQuestion);
        if (yes) {
            EXPECT_EQ(harness.fakes.windows.endRequested(), agent_exit::kStoppedByDealer);
            EXPECT_EQ(harness.services.calls, std::vector<std::string>{"HangupDUN"});
            EXPECT_NE(harness.log().find("\r\nStopped by the dealer at 12/14/2026 10:58:03 AM\r\n"),
                      std::string::npos);
            // The run's next event pass ends it.
            try {
                harness.fakes.windows.processEvents();
                ADD_FAILURE() << "the run went on";
            } catch (const ProgramEnd& end) {
                EXPECT_EQ(end.exitCode, agent_exit::kStoppedByDealer);
            }
        } else {
            EXPECT_FALSE(harness.fakes.windows.endRequested());
            EXPECT_TRUE(harness.services.calls.empty());
            EXPECT_TRUE(harness.fakes.windows.progressLoaded);
            EXPECT_NO_THROW(harness.fakes.windows.processEvents());
        }
    }
}

// Once the run no longer takes the close, the window closes as it always did.
TEST(DealerStop, GivesTheCloseBackWhenItGoes) {
    AgentHarness harness;
    { DealerStop stop(harness.run, harness.services); }
    harness.fakes.windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating."});
    harness.fakes.windows.closeByUser();
    EXPECT_TRUE(harness.fakes.windows.eventsOf("question").empty());
    EXPECT_FALSE(harness.fakes.windows.progressLoaded);
}

}  // namespace
}  // namespace trv::test
