#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace trv::server {

// What a scrape reads at the moment it is made rather than from the counters.
struct MetricsSnapshot {
    std::size_t openConnections = 0;
    std::uint64_t passwordCacheHits = 0;
    std::uint64_t passwordFullChecks = 0;
    // Queued acknowledgements and pending downloads of every dealer; -1 when the database
    // did not answer.
    std::int64_t acksWaiting = -1;
    std::int64_t downloadsWaiting = -1;
};

// The counters of a serving process, in Prometheus' text format: requests by exchange and
// outcome, their durations as a histogram per exchange, and uploads stored. Safe for
// concurrent use.
class ServiceMetrics {
  public:
    // Upper bounds of the duration buckets, in seconds.
    static constexpr std::array<double, 11> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                        0.5,   1.0,  2.5,   5.0,  10.0};

    void recordRequest(std::string_view exchange, std::string_view outcome, double seconds);
    // The exposition text, with the snapshot's values beside the counters.
    std::string text(const MetricsSnapshot& snapshot) const;

  private:
    struct Histogram {
        std::array<std::uint64_t, kBuckets.size()> buckets{};  // not cumulative
        std::uint64_t count = 0;
        double sum = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;
    std::map<std::string, Histogram> durations_;
    std::uint64_t uploadsStored_ = 0;
};

}  // namespace trv::server
