#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/HttpClient.h"

namespace trv {

// Watches the bytes a transfer moves, in either direction, from the moment its connection
// stands (before that, the connect limit rules). A line that moves fewer than
// kLeastBytesPerSecond a second over the last stall time is given up: a silent line moves
// nothing, a trickling one a byte now and then, and neither ever ends on its own.
class TransferWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TransferWatch(std::chrono::seconds stall) : stall_(stall) {}

    // The connection stands (again); `moved` is what had moved before.
    void start(Clock::time_point now, std::uint64_t moved);
    bool started() const { return !samples_.empty(); }
    // False once the line is dead; the watch keeps what `moved` was until then.
    bool alive(Clock::time_point now, std::uint64_t moved);
    // Why a dead line was given up, the same text on every system.
    std::string deathText() const;
    // The dead line moved nothing at all over the stall time.
    bool silent() const { return silent_; }

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t moved;
    };

    std::chrono::seconds stall_;
    Clock::time_point startedAt_;
    // What had moved at points of the last stall time, a tenth of a second or more apart,
    // the oldest at or before its start.
    std::deque<Sample> samples_;
    bool silent_ = false;  // the dead line moved nothing at all
};

}  // namespace trv
