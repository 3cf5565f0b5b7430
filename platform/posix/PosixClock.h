/*
 * Gives monotonic time points, unaffected by changes to the system clock, and local wall-clock
 * time as text.
 */
#pragma once

#include "platform/Clock.h"

namespace trv::posix {

class PosixClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::string localDateTimeText() const override;
};

}  // namespace trv::posix
