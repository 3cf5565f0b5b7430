/*
 * Limits the log lines of each source. A refusal first closes every period that has ended, then
 * counts against its own source's period. No timer runs, so a withheld count is told at the next
 * refusal from whatever source.
 */
#include "RefusalLogSummary.h"

#include <utility>

namespace trv::server {

RefusalLogSummary::RefusalLogSummary(int linesPerPeriod, std::chrono::seconds period,
                                     SteadyClock clock)
    : linesPerPeriod_(linesPerPeriod), period_(period), clock_(std::move(clock)) {}

std::vector<std::string> RefusalLogSummary::admit(std::string_view source, std::string line) {
    const auto now = clock_();
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    summariseEnded(now, lines);
    // An ended period is already erased here, so its source starts afresh; a running one is kept
    // as it is. With 3 lines a period, five refusals write 3 and withhold 2.
    auto [found, added] = periods_.try_emplace(std::string(source), Period{now, 0, 0});
    Period& current = found->second;
    if (current.written < linesPerPeriod_) {
        ++current.written;
        lines.push_back(std::move(line));
    } else {
        ++current.withheld;
    }
    return lines;
}

void RefusalLogSummary::summariseEnded(std::chrono::steady_clock::time_point now,
                                       std::vector<std::string>& lines) {
    for (auto it = periods_.begin(); it != periods_.end();) {
        // The clock is read before the lock, so another thread's period may have started after
        // now; the negative age counts as still running.
        if (now - it->second.startedAt < period_) {
            ++it;
            continue;
        }
        if (it->second.withheld > 0) {
            lines.push_back(it->first + ": " + std::to_string(it->second.withheld) +
                            " more refused service-account logins in " +
                            std::to_string(period_.count()) + " s, not logged one by one");
        }
        it = periods_.erase(it);
    }
}

}  // namespace trv::server
