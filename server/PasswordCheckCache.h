#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trv::server {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
// Whether a password matches a stored hash: the slow key derivation.
using PasswordVerifier = std::function<bool(std::string_view password, std::string_view stored)>;
using CheckKey = std::array<unsigned char, 32>;

struct PasswordCheckSettings {
    // How long a password that passed the full check is taken without another.
    std::chrono::seconds rememberFor{10 * 60};
    // The most dealers remembered at once; beyond it, the entry closest to expiry goes.
    std::size_t maxRemembered = 100'000;
    // The most full hashes at once (0: one per core); more wait for a turn, so the memory
    // the hashes take stays bounded however many requests come.
    unsigned concurrentHashes = 0;
    // A key kept outside the database: with it, a passed check is also kept in the database
    // (see PasswordCheck::tagToKeep) and taken by every process with the same key, across
    // restarts. Without it, checks are remembered by this process only, under a random key.
    std::optional<CheckKey> keptCheckKey;
    SteadyClock clock = std::chrono::steady_clock::now;
    PasswordVerifier verify;  // empty: the real key derivation
};

struct PasswordCheck {
    bool right = false;
    // The slow hash ran (and passed): the moment to replace an outdated stored hash.
    bool fullCheck = false;
    // Set after a full check passed while checks are kept: what the store keeps for the
    // dealer, so that this password is taken without a full check until it expires.
    std::string tagToKeep;
};

// Spares the slow password hash on every poll of an agent that offers the same right password
// again and again.
//
// A success is remembered per dealer with an HMAC of the dealer, the stored hash and the
// offered password under a key that never enters the database, so nothing kept can be turned
// back into a password without that key, and with the dealer's row version (stored hash and
// states) it was checked against: any change of the row makes the entry count for nothing at
// once. How many wrong passwords may be tried is GuessBudget's business. Safe for concurrent
// use; the full hash runs outside the lock.
class PasswordCheckCache {
  public:
    explicit PasswordCheckCache(PasswordCheckSettings settings = {});

    // dealerId: the dealer's canonical spelling; storedHash: the row's hash; rowVersion: any
    // text that changes whenever the row's password or states change; keptTag: the check the
    // database keeps for the dealer and that has not expired, or empty.
    PasswordCheck check(const std::string& dealerId, std::string_view password,
                        std::string_view storedHash, std::string_view rowVersion,
                        std::string_view keptTag = {});
    // Remembers a password known to be right for a row (one just rehashed, say) without a
    // full check; returns what the store keeps when checks are kept, else empty.
    std::string rememberRight(const std::string& dealerId, std::string_view password,
                              std::string_view storedHash, std::string_view rowVersion);
    // A full check that can never pass, costing what a real one costs: the answer for a
    // dealer that does not exist must take as long as for one that does.
    void spendFullCheck(std::string_view password);
    bool keepsChecks() const { return settings_.keptCheckKey.has_value(); }

    // How many right passwords were taken without the slow hash (remembered in memory or
    // kept in the database), and how many full hashes ran, since the start.
    struct Counts {
        std::uint64_t hits = 0;
        std::uint64_t fullChecks = 0;
    };
    Counts counts() const { return {hits_, fullChecks_}; }

  private:
    using Tag = std::array<unsigned char, 32>;
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Remembered {
        Tag tag{};
        std::string rowVersion;
        TimePoint expiresAt;
    };

    Tag tagOf(std::string_view dealerId, std::string_view storedHash,
              std::string_view password) const;
    bool verifyInTurn(std::string_view password, std::string_view storedHash);
    // The caller holds mutex_.
    void remember(const std::string& dealerId, Remembered entry, TimePoint now);

    PasswordCheckSettings settings_;
    CheckKey key_{};
    std::string dummyHash_;
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> remembered_;
    std::mutex turnMutex_;
    std::condition_variable turnFreed_;
    unsigned hashesRunning_ = 0;
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> fullChecks_{0};
};

}  // namespace trv::server
