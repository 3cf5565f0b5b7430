#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trv::server {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
// Whether a password matches a stored hash: the slow key derivation.
using PasswordVerifier = std::function<bool(std::string_view password, std::string_view stored)>;

struct PasswordCheckSettings {
    // How long a password that passed the full check is taken without another.
    std::chrono::seconds rememberFor{10 * 60};
    // Full checks of passwords the cache does not know, per dealer: at most this many at
    // once, given back evenly over refillPeriod.
    int fullCheckBudget = 10;
    std::chrono::seconds refillPeriod{60};
    // The most dealers remembered at once; beyond it, the entry closest to expiry goes.
    std::size_t maxRemembered = 100'000;
    SteadyClock clock = std::chrono::steady_clock::now;
    PasswordVerifier verify;  // empty: the real key derivation
};

// Spares the slow password hash on every poll of an agent that offers the same right password
// again and again, and bounds what a stream of wrong passwords can cost.
//
// A success is remembered per dealer with an HMAC of the offered password under a key made
// at random for this process, so nothing kept in memory can be turned back into a password,
// and with the dealer's row version (stored hash and states) it was checked against: any
// change of the row makes the entry count for nothing at once. Safe for concurrent use; the
// full hash runs outside the lock.
class PasswordCheckCache {
  public:
    explicit PasswordCheckCache(PasswordCheckSettings settings = {});

    // dealerId: the dealer's canonical spelling; storedHash: the row's hash; rowVersion: any
    // text that changes whenever the row's password or states change.
    bool check(const std::string& dealerId, std::string_view password, std::string_view storedHash,
               std::string_view rowVersion);

  private:
    using Tag = std::array<unsigned char, 32>;
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Remembered {
        Tag tag{};
        std::string rowVersion;
        TimePoint expiresAt;
    };
    struct Budget {
        double checks = 0;
        TimePoint updatedAt;
    };

    Tag tagOf(std::string_view password) const;
    // The caller holds mutex_. Takes one full check from the dealer's budget if one is left.
    bool takeFullCheck(const std::string& dealerId, TimePoint now);
    // The caller holds mutex_.
    void remember(const std::string& dealerId, Remembered entry, TimePoint now);
    // The caller holds mutex_. Only dealers of the database get a budget, and dropping the
    // refilled ones leaves those with recent full checks.
    void dropRefilledBudgets(TimePoint now);

    PasswordCheckSettings settings_;
    std::array<unsigned char, 32> key_{};
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> remembered_;
    std::unordered_map<std::string, Budget> budgets_;
};

}  // namespace trv::server
