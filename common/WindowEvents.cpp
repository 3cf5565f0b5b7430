#include "common/WindowEvents.h"

#include <algorithm>
#include <chrono>

namespace trv {
namespace {

// Waiting loops hand the thread to the event source for at most this long per pass, so
// they neither spin nor miss their end by much.
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

void WindowEvents::Pause(float seconds) const {
    using namespace std::chrono;
    const auto deadline =
        platform_.clock.now() + duration_cast<steady_clock::duration>(duration<float>(seconds));
    do {
        // Rounded up: a rest of less than a millisecond is still waited for, not spun away.
        auto remaining = ceil<milliseconds>(deadline - platform_.clock.now());
        if (remaining <= milliseconds::zero()) {
            platform_.windows.processEvents();
        } else {
            platform_.windows.waitForEvents(std::min(remaining, kWaitSlice));
        }
    } while (platform_.clock.now() < deadline);
}

std::int32_t WindowEvents::WaitForProcess(std::int32_t processId) const {
    std::int32_t code = platform_.processes.exitCode(processId);
    while (code == kStillActive) {
        platform_.windows.waitForEvents(kWaitSlice);
        code = platform_.processes.exitCode(processId);
    }
    return code;
}

void WindowEvents::UnloadAllForms() const {
    platform_.windows.unloadAllForms();
}

}  // namespace trv
