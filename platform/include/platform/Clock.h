#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace trv {

class Clock {
  public:
    virtual ~Clock() = default;

    // For waiting: never jumps, not even at midnight or when the wall clock is set.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // The current local date and time as the platform renders it by default: the short
    // date, one blank, the long time ("12/14/2026 10:58:03 AM").
    virtual std::string localDateTimeText() const = 0;

    // Blocks the thread for `duration` without processing any event (a wait that must not
    // let a timer tick run in the middle of it).
    virtual void sleepFor(std::chrono::milliseconds duration) {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace trv
