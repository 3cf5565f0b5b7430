/*
 * Spares dealers the slow password hash on repeated logins by remembering a keyed tag of each
 * password that proved right. check tries the tag in memory first, then the tag the caller kept,
 * and only then a full hash, which waits for one of a limited number of turns. A success is
 * remembered for a limited time and tied to the row version it was checked against. mutex_ guards
 * the remembered entries and turnMutex_ the count of running hashes; neither is held while a hash
 * is computed.
 */
#include "PasswordCheckCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "CoreSizes.h"
#include "PasswordHash.h"
#include "base/HexText.h"

namespace trv::server {

PasswordCheckCache::PasswordCheckCache(PasswordCheckSettings settings)
    : settings_(std::move(settings)) {
    if (!settings_.verify) settings_.verify = VerifyPassword;
    if (!settings_.clock) settings_.clock = std::chrono::steady_clock::now;
    // A limit of 0 would leave verifyInTurn waiting forever, so 0 stands for the default.
    if (settings_.concurrentHashes == 0) {
        settings_.concurrentHashes = static_cast<unsigned>(DefaultCoreSizes().concurrentHashes);
    }
    // At least one entry must be allowed: with 0, remember would look for an entry to evict in an
    // empty map and erase its end.
    settings_.maxRemembered = std::max<std::size_t>(1, settings_.maxRemembered);
    if (settings_.keptCheckKey) {
        key_ = *settings_.keptCheckKey;
    } else if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    // The hash of a random password, for spendFullCheck to verify against at the cost of a real
    // check.
    dummyHash_ = HashPassword(RandomHex(16));
}

// The stored hash is part of the message, so a tag stops matching once the dealer's password hash
// changes.
PasswordCheckCache::Tag PasswordCheckCache::tagOf(std::string_view dealerId,
                                                  std::string_view storedHash,
                                                  std::string_view password) const {
    // Letter case of the identifier is folded, so every spelling of a dealer gives one tag;
    // NUL separates the parts, since neither an identifier nor a hash holds one.
    std::string message;
    for (const char c : dealerId) message += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    message += '\0';
    message += storedHash;
    message += '\0';
    message += password;
    Tag tag{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), tag.data(),
              &length) ||
        length != tag.size()) {
        throw std::runtime_error("password tag computation failed");
    }
    OPENSSL_cleanse(message.data(), message.size());
    return tag;
}

bool PasswordCheckCache::verifyInTurn(std::string_view password, std::string_view storedHash) {
    {
        std::unique_lock lock(turnMutex_);
        turnFreed_.wait(lock, [this] { return hashesRunning_ < settings_.concurrentHashes; });
        ++hashesRunning_;
    }
    // Gives the turn back in a destructor, so it is returned even when verify throws; a lost turn
    // would lower the limit for good. One turn is freed, so waking one waiter is enough.
    struct TurnEnd {
        PasswordCheckCache& cache;
        ~TurnEnd() {
            {
                std::lock_guard lock(cache.turnMutex_);
                --cache.hashesRunning_;
            }
            cache.turnFreed_.notify_one();
        }
    } turnEnd{*this};
    return settings_.verify(password, storedHash);
}

void PasswordCheckCache::spendFullCheck(std::string_view password) {
    verifyInTurn(password, dummyHash_);
}

PasswordCheck PasswordCheckCache::check(const std::string& dealerId, std::string_view password,
                                        std::string_view storedHash, std::string_view rowVersion,
                                        std::string_view keptTag) {
    const Tag tag = tagOf(dealerId, storedHash, password);
    // Taken before any hashing, so time spent waiting for a turn counts against the entry's
    // lifetime.
    const TimePoint now = settings_.clock();
    {
        std::lock_guard lock(mutex_);
        const auto found = remembered_.find(dealerId);
        if (found != remembered_.end()) {
            const Remembered& entry = found->second;
            const bool current = entry.rowVersion == rowVersion && now < entry.expiresAt;
            // A wrong password leaves a current entry in place and goes on to the full check, so a
            // mistyped login does not make the dealer's next right one slow.
            if (current && CRYPTO_memcmp(entry.tag.data(), tag.data(), tag.size()) == 0) {
                ++hits_;
                return {true, false, {}};
            }
            // A changed row or an expired entry can never match again.
            if (!current) remembered_.erase(found);
        }
    }
    const std::string tagText = LowercaseHex(tag.data(), tag.size());
    const bool kept = keepsChecks() && !keptTag.empty() && ConstantTimeEquals(keptTag, tagText);
    if (kept) {
        ++hits_;
    } else {
        ++fullChecks_;
        // Failures are not remembered, so each wrong password costs a full hash.
        if (!verifyInTurn(password, storedHash)) return {false, false, {}};
    }
    std::lock_guard lock(mutex_);
    remember(dealerId, Remembered{tag, std::string(rowVersion), now + settings_.rememberFor}, now);
    // The tag text is handed back only after a full check, for the caller to keep; when the kept
    // tag matched, there is nothing new to store.
    return {true, !kept, kept || !keepsChecks() ? std::string() : tagText};
}

// Does not check the password: the caller must already know that it belongs to storedHash.
std::string PasswordCheckCache::rememberRight(const std::string& dealerId,
                                              std::string_view password,
                                              std::string_view storedHash,
                                              std::string_view rowVersion) {
    const Tag tag = tagOf(dealerId, storedHash, password);
    const TimePoint now = settings_.clock();
    std::lock_guard lock(mutex_);
    remember(dealerId, Remembered{tag, std::string(rowVersion), now + settings_.rememberFor}, now);
    return keepsChecks() ? LowercaseHex(tag.data(), tag.size()) : std::string();
}

// The caller holds mutex_. Room is made only for a dealer not yet present. With a maximum of 2 and
// entries expiring at 50 and 90, a call at 60 drops the first as expired; at 40 nothing has
// expired, so the one that expires soonest, again the first, gives way.
void PasswordCheckCache::remember(const std::string& dealerId, Remembered entry, TimePoint now) {
    if (remembered_.size() >= settings_.maxRemembered && !remembered_.contains(dealerId)) {
        std::erase_if(remembered_,
                      [now](const auto& item) { return item.second.expiresAt <= now; });
    }
    if (remembered_.size() >= settings_.maxRemembered && !remembered_.contains(dealerId)) {
        const auto soonest = std::min_element(
            remembered_.begin(), remembered_.end(),
            [](auto& a, auto& b) { return a.second.expiresAt < b.second.expiresAt; });
        remembered_.erase(soonest);
    }
    remembered_.insert_or_assign(dealerId, std::move(entry));
}

}  // namespace trv::server
