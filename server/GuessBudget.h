#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "PasswordCheckCache.h"

namespace trv::server {

// Who spends a budget of wrong guesses: the agent's exchanges (they carry the service account),
// the browser page (open to anyone), and the service account itself.
enum class GuessChannel { Agent, Browser, ServiceAccount };

struct GuessBudgetSettings {
    // Wrong guesses judged for one dealer from one source before the back-off starts.
    int freeGuessesPerDealer = 10;
    // Wrong guesses judged from one source over all dealers (and for the service account).
    int freeGuessesPerSource = 100;
    // The first back-off past the free guesses; each further wrong guess doubles it.
    std::chrono::seconds firstBackOff{1};
    std::chrono::seconds longestBackOff{15 * 60};
    // A source with no wrong guess for this long starts afresh.
    std::chrono::seconds forgetAfter{60 * 60};
    // The most (dealer, source) pairs tracked; beyond it, the one forgotten soonest goes.
    std::size_t maxTracked = 100'000;
    SteadyClock clock = std::chrono::steady_clock::now;
};

// Bounds password guessing. A source is a client address (an IPv6 address by its /64 prefix,
// since one client holds a whole prefix) on one channel. Past its free guesses a source is
// refused for a back-off that doubles with every further wrong guess; while refused, nothing
// it sends is judged, so the right password is refused like a wrong one and gives nothing
// away. Channels never share a budget: no one without the service account can spend what an
// agent needs. Safe for concurrent use.
class GuessBudget {
  public:
    explicit GuessBudget(GuessBudgetSettings settings = {});

    // Whether a guess may be judged now. A guess taken counts as wrong until guessWasRight
    // says otherwise, so guesses sent all at once cannot slip past the budget together.
    // dealerKey: the dealer identifier as typed; spellings that differ in letter case of A to
    // Z share a budget. Empty for the service account.
    bool takeGuess(GuessChannel channel, std::string_view dealerKey, std::string_view address);
    // Clears the dealer's count for the source and gives the source its guess back.
    void guessWasRight(GuessChannel channel, std::string_view dealerKey, std::string_view address);
    // Seconds until the source may guess again for the dealer; 0 when it may now.
    long long secondsRefused(GuessChannel channel, std::string_view dealerKey,
                             std::string_view address);

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Count {
        int wrongGuesses = 0;
        TimePoint refusedUntil;
        TimePoint lastWrongGuess;
    };

    // The caller holds mutex_.
    TimePoint refusedUntilLocked(const std::string& key, TimePoint now);
    void countWrongGuess(const std::string& key, int freeGuesses, TimePoint now);
    long long secondsRefusedLocked(const std::string& sourceKey, const std::string& dealerKey,
                                   TimePoint now);
    void makeRoom(TimePoint now);

    GuessBudgetSettings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> counts_;
};

// The part of a client address that names one client: IPv4 and IPv4-mapped addresses whole,
// IPv6 addresses by their first 64 bits.
std::string GuessSourceOf(std::string_view address);

}  // namespace trv::server
