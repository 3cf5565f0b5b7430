#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PasswordCheckCache.h"

namespace trv::server {

// Keeps a stream of refusals from filling the log: per source, the first few log lines of a
// period are written as they come, the rest only counted, and one line tells the count once
// the period is over.
class RefusalLogSummary {
  public:
    RefusalLogSummary(int linesPerPeriod, std::chrono::seconds period,
                      SteadyClock clock = std::chrono::steady_clock::now);

    // The lines to write for one refusal from `source` whose own line is `line`: that line
    // while the source has lines left in its period, and the summary of every source whose
    // period has ended.
    std::vector<std::string> admit(std::string_view source, std::string line);

  private:
    struct Period {
        std::chrono::steady_clock::time_point startedAt;
        int written = 0;
        long long withheld = 0;
    };
    // The caller holds mutex_.
    void summariseEnded(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines);

    int linesPerPeriod_;
    std::chrono::seconds period_;
    SteadyClock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Period> periods_;
};

}  // namespace trv::server
