#include "common/WindowEvents.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

class WindowEventsTest : public ::testing::Test {
  protected:
    FakePlatform fakes;
    WindowEvents windowEvents{fakes.platform};
};

TEST_F(WindowEventsTest, PauseWaitsOnTheMonotonicClockWhileProcessingEvents) {
    auto start = fakes.clock.now();
    windowEvents.Pause(1.0f);
    EXPECT_GE(fakes.clock.now() - start, std::chrono::seconds(1));
    EXPECT_LT(fakes.clock.now() - start, std::chrono::milliseconds(1100));

    int before = fakes.windows.processEventsCalls;
    windowEvents.Pause(0.0f);
    windowEvents.Pause(-2.0f);
    EXPECT_EQ(fakes.windows.processEventsCalls, before + 2) << "one pass each";
}

// A pause whose end lies part of a millisecond away waits for it instead of passing over
// the events again and again until the time has come (on a clock that only moves while the
// program waits, that never ends). Pauses of whole seconds land there too, since a float
// of seconds is not a whole number of nanoseconds.
TEST_F(WindowEventsTest, PauseWaitsOutTheLastPartOfAMillisecond) {
    for (const float seconds : {0.0005f, 30.0f, 16.0f}) {
        const auto start = fakes.clock.now();
        const int before = fakes.windows.processEventsCalls;
        windowEvents.Pause(seconds);
        EXPECT_GE(fakes.clock.now() - start, std::chrono::duration<float>(seconds)) << seconds;
        EXPECT_LE(fakes.windows.processEventsCalls - before, 1) << seconds;
    }
}

TEST_F(WindowEventsTest, PauseRunsTimerEventsAndStopsWhenAHandlerEndsTheProgram) {
    int ticks = 0;
    fakes.windows.openMainWindow();
    fakes.windows.setTimer(100, [&] {
        if (++ticks == 3) fakes.windows.endProgram(1);
    });
    EXPECT_THROW(windowEvents.Pause(10.0f), ProgramEnd);
    EXPECT_EQ(ticks, 3);
}

TEST_F(WindowEventsTest, WaitForProcessWaitsUntilTheProcessHasEnded) {
    fakes.processes.activePolls = 5;
    EXPECT_EQ(windowEvents.WaitForProcess(1234), 0);
    EXPECT_EQ(fakes.processes.activePolls, 0);
}

}  // namespace
}  // namespace trv::test
