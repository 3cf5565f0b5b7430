#pragma once

// The waits every window backend offers, as one case run against each: a pause in the
// program waits for events with a limit, and must sleep, not spin, until the next event.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/WindowToolkit.h"

namespace trv::test {

// A wait returns once the timer has ticked, long before its limit: a wait that slept out
// its whole limit would make every tick of the polling loop late by that much. The bound
// is generous (a third of the limit) so that a slow machine never fails it.
inline void ExpectAWaitEndsOnTheTick(WindowToolkit& windows) {
    using namespace std::chrono;
    constexpr milliseconds kLimit = seconds(30);
    windows.openMainWindow();
    bool ticked = false;
    windows.setTimer(20, [&] { ticked = true; });
    const auto started = steady_clock::now();
    auto waited = steady_clock::duration::zero();
    // Another event may end a wait before the tick does; the tick ends one of the next.
    while (!ticked && waited < kLimit / 3) {
        windows.waitForEvents(kLimit);
        waited = steady_clock::now() - started;
    }
    windows.stopTimer();
    EXPECT_TRUE(ticked);
    EXPECT_LT(waited, kLimit / 3) << duration_cast<milliseconds>(waited).count() << " ms";
}

// With nothing to wait for, a pause of a few hundred milliseconds is a few waits, each
// until its limit, not thousands that return at once.
inline void ExpectAWaitWithNothingToWaitForSleeps(WindowToolkit& windows) {
    using namespace std::chrono;
    windows.openMainWindow();
    windows.stopTimer();
    const auto end = steady_clock::now() + milliseconds(300);
    int waits = 0;
    for (auto now = steady_clock::now(); now < end; now = steady_clock::now()) {
        windows.waitForEvents(ceil<milliseconds>(end - now));
        ++waits;
    }
    EXPECT_LT(waits, 50);
}

// Work done on another thread (a request under way) wakes the program's thread out of its
// wait when it has finished: a wait that slept out its limit would hold the run that long.
inline void ExpectAWakeUpFromAnotherThreadEndsAWait(WindowToolkit& windows) {
    using namespace std::chrono;
    constexpr milliseconds kLimit = seconds(30);
    const auto started = steady_clock::now();
    std::thread worker([&windows] {
        std::this_thread::sleep_for(milliseconds(50));
        windows.wakeUp();
    });
    windows.waitForEvents(kLimit);
    const auto waited = steady_clock::now() - started;
    worker.join();
    EXPECT_LT(waited, kLimit / 3) << duration_cast<milliseconds>(waited).count() << " ms";
}

}  // namespace trv::test
