#include "TransferWatch.h"

namespace trv {
namespace {

// Samples closer than this replace each other: a fast transfer calls many times a second,
// and the window needs only coarse points to tell its start.
constexpr auto kSampleSpacing = std::chrono::milliseconds(100);

}  // namespace

void TransferWatch::start(Clock::time_point now, std::uint64_t moved) {
    samples_.assign(1, {now, moved});
    startedAt_ = now;
    silent_ = false;
}

bool TransferWatch::alive(Clock::time_point now, std::uint64_t moved) {
    if (samples_.empty()) return true;
    if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < kSampleSpacing) {
        samples_.back() = {now, moved};
    } else {
        samples_.push_back({now, moved});
    }
    if (now - startedAt_ < stall_) return true;
    // The latest sample at or before the window's start tells what had moved by then.
    const auto windowStart = now - stall_;
    while (samples_.size() >= 2 && samples_[1].at <= windowStart) samples_.pop_front();
    const std::uint64_t movedInWindow = moved - samples_.front().moved;
    const auto least = kLeastBytesPerSecond * static_cast<std::uint64_t>(stall_.count());
    if (movedInWindow >= least) return true;
    silent_ = movedInWindow == 0;
    return false;
}

std::string TransferWatch::deathText() const {
    const std::string seconds = std::to_string(stall_.count()) + " seconds";
    if (silent_) return "Nothing moved on the connection for " + seconds;
    return "Less than " + std::to_string(kLeastBytesPerSecond) +
           " bytes a second moved on the connection over " + seconds;
}

}  // namespace trv
