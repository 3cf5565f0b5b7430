#include "PasswordCheckCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "PasswordHash.h"

namespace trv::server {

PasswordCheckCache::PasswordCheckCache(PasswordCheckSettings settings)
    : settings_(std::move(settings)) {
    if (!settings_.verify) settings_.verify = VerifyPassword;
    if (!settings_.clock) settings_.clock = std::chrono::steady_clock::now;
    settings_.fullCheckBudget = std::max(1, settings_.fullCheckBudget);
    if (settings_.refillPeriod <= std::chrono::seconds::zero()) {
        settings_.refillPeriod = std::chrono::seconds(1);
    }
    settings_.maxRemembered = std::max<std::size_t>(1, settings_.maxRemembered);
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
        throw std::runtime_error("the random generator failed");
    }
}

PasswordCheckCache::Tag PasswordCheckCache::tagOf(std::string_view password) const {
    Tag tag{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char*>(password.data()), password.size(), tag.data(),
              &length) ||
        length != tag.size()) {
        throw std::runtime_error("password tag computation failed");
    }
    return tag;
}

bool PasswordCheckCache::check(const std::string& dealerId, std::string_view password,
                               std::string_view storedHash, std::string_view rowVersion) {
    const Tag tag = tagOf(password);
    const TimePoint now = settings_.clock();
    {
        std::lock_guard lock(mutex_);
        const auto found = remembered_.find(dealerId);
        if (found != remembered_.end()) {
            const Remembered& entry = found->second;
            const bool current = entry.rowVersion == rowVersion && now < entry.expiresAt;
            if (current && CRYPTO_memcmp(entry.tag.data(), tag.data(), tag.size()) == 0) {
                return true;
            }
            // A changed row or an expired entry can never match again.
            if (!current) remembered_.erase(found);
        }
        if (!takeFullCheck(dealerId, now)) return false;
    }
    if (!settings_.verify(password, storedHash)) return false;
    std::lock_guard lock(mutex_);
    remember(dealerId, Remembered{tag, std::string(rowVersion), now + settings_.rememberFor}, now);
    return true;
}

bool PasswordCheckCache::takeFullCheck(const std::string& dealerId, TimePoint now) {
    const double capacity = settings_.fullCheckBudget;
    if (budgets_.size() >= settings_.maxRemembered) dropRefilledBudgets(now);
    const auto [found, added] = budgets_.try_emplace(dealerId, Budget{capacity, now});
    Budget& budget = found->second;
    if (!added && now > budget.updatedAt) {
        const std::chrono::duration<double> elapsed = now - budget.updatedAt;
        const std::chrono::duration<double> period = settings_.refillPeriod;
        budget.checks = std::min(capacity, budget.checks + capacity * (elapsed / period));
        budget.updatedAt = now;
    }
    if (budget.checks < 1) return false;
    budget.checks -= 1;
    return true;
}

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

void PasswordCheckCache::dropRefilledBudgets(TimePoint now) {
    // A budget that has refilled completely says no more than a missing one.
    const std::chrono::duration<double> refill = settings_.refillPeriod;
    std::erase_if(budgets_,
                  [&](const auto& item) { return now - item.second.updatedAt >= refill; });
}

}  // namespace trv::server
