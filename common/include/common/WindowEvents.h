#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace trv {

// What keeps the programs' windows alive while they wait, and what ends them: every wait
// processes window events, so that the windows stay responsive, and never spins.
class WindowEvents {
  public:
    explicit WindowEvents(const Platform& platform) : platform_(platform) {}

    // Waits `seconds` on the monotonic clock while processing window events.
    void Pause(float seconds) const;
    // Waits, processing window events, until the process has ended; its exit code, or 0
    // when it cannot be opened.
    std::int32_t WaitForProcess(std::int32_t processId) const;
    // Closes every window of the program.
    void UnloadAllForms() const;

  private:
    const Platform& platform_;
};

}  // namespace trv
