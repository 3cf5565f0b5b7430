#include "PasswordCheckCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PasswordHash.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using namespace std::chrono_literals;

// One thing that happens to the dealer D100 (password "pw" at first), and for a login what
// it must answer and how many full hashes must have run by then.
struct Step {
    enum Kind { Login, Wait, SetPassword, SetHold, SetInactive, SetTerminated };
    Kind kind;
    std::string text;  // the password offered or set
    LoginOutcome outcome = LoginOutcome::Success;
    int fullHashes = 0;
    int times = 1;
    std::chrono::seconds wait{};
};

Step Login(std::string password, LoginOutcome outcome, int fullHashes, int times = 1) {
    return {Step::Login, std::move(password), outcome, fullHashes, times};
}
Step Wait(std::chrono::seconds seconds) {
    Step step{Step::Wait, {}};
    step.wait = seconds;
    return step;
}
Step Set(Step::Kind kind, std::string password = {}) {
    return {kind, std::move(password)};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

constexpr LoginOutcome kSuccess = LoginOutcome::Success;
constexpr LoginOutcome kRefused = LoginOutcome::Refused;

TEST(PasswordCheckCache, FullHashOnlyWhenTheCacheCannotAnswer) {
    const std::vector<Case> cases = {
        {"a repeat of the right password does not hash again",
         {Login("pw", kSuccess, 1), Login("pw", kSuccess, 1, 5)}},
        {"a wrong password next to a remembered one still costs the full hash",
         {Login("pw", kSuccess, 1), Login("PW", kRefused, 2), Login("", kRefused, 3),
          Login("pw", kSuccess, 3)}},
        {"a changed password takes effect at once",
         {Login("pw", kSuccess, 1), Set(Step::SetPassword, "new"), Login("pw", kRefused, 2),
          Login("new", kSuccess, 3), Login("new", kSuccess, 3)}},
        {"a dealer set on hold is checked against the new row",
         {Login("pw", kSuccess, 1), Set(Step::SetHold), Login("pw", kSuccess, 2)}},
        {"a dealer set inactive takes effect at once",
         {Login("pw", kSuccess, 1), Set(Step::SetInactive),
          Login("pw", LoginOutcome::Inactive, 2)}},
        {"a terminated dealer takes effect at once",
         {Login("pw", kSuccess, 1), Set(Step::SetTerminated),
          Login("pw", LoginOutcome::Terminated, 2)}},
        {"entries expire after the remembered time",
         {Login("pw", kSuccess, 1), Wait(599s), Login("pw", kSuccess, 1), Wait(1s),
          Login("pw", kSuccess, 2), Login("pw", kSuccess, 2)}},
        {"wrong passwords beyond the budget are refused without hashing",
         {Login("pw", kSuccess, 1), Login("wrong", kRefused, 10, 9),
          Login("wrong", kRefused, 10, 5), Login("pw", kSuccess, 10)}},
        {"with the budget spent, a right password the cache does not know is refused too",
         {Login("wrong", kRefused, 10, 10), Login("pw", kRefused, 10)}},
        {"the budget refills with time",
         {Login("wrong", kRefused, 10, 10), Login("wrong", kRefused, 10), Wait(7s),
          Login("wrong", kRefused, 11), Login("wrong", kRefused, 11), Wait(60s),
          Login("pw", kSuccess, 12), Login("wrong", kRefused, 21, 9),
          Login("wrong", kRefused, 21)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDatabase database;
        std::chrono::steady_clock::time_point now{};
        int fullHashes = 0;
        PasswordCheckSettings settings;
        settings.clock = [&now] { return now; };
        settings.verify = [&fullHashes](std::string_view password, std::string_view stored) {
            ++fullHashes;
            return VerifyPassword(password, stored);
        };
        TrvStore store(database.db(), 600, {}, settings);
        store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            switch (step.kind) {
                case Step::Login:
                    for (int n = 0; n < step.times; ++n) {
                        EXPECT_EQ(store.login("d100", step.text, {}), step.outcome);
                    }
                    EXPECT_EQ(fullHashes, step.fullHashes);
                    break;
                case Step::Wait:
                    now += step.wait;
                    break;
                case Step::SetPassword:
                    store.updateDealer("D100", std::nullopt, std::nullopt, step.text);
                    break;
                case Step::SetHold:
                    store.updateDealer("D100", std::nullopt, CreditState::Hold, std::nullopt);
                    break;
                case Step::SetInactive:
                    store.updateDealer("D100", AccountState::Inactive, std::nullopt, std::nullopt);
                    break;
                case Step::SetTerminated:
                    store.updateDealer("D100", AccountState::Terminated, std::nullopt,
                                       std::nullopt);
                    break;
            }
        }
    }
}

TEST(PasswordCheckCache, BudgetsAreKeptPerDealer) {
    std::atomic<int> fullHashes = 0;
    PasswordCheckSettings settings;
    settings.clock = [] { return std::chrono::steady_clock::time_point{}; };
    settings.verify = [&fullHashes](std::string_view, std::string_view) {
        ++fullHashes;
        return false;
    };
    PasswordCheckCache cache(settings);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(cache.check("A", "wrong", "hash", "v"));
    EXPECT_EQ(fullHashes, 10);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(cache.check("B", "wrong", "hash", "v"));
    EXPECT_EQ(fullHashes, 20);
}

TEST(PasswordCheckCache, ConcurrentChecksOfOneDealerAgree) {
    const std::string stored = HashPassword("pw");
    std::atomic<int> fullHashes = 0;
    PasswordCheckSettings settings;
    settings.fullCheckBudget = 1000;
    settings.verify = [&fullHashes](std::string_view password, std::string_view hash) {
        ++fullHashes;
        return VerifyPassword(password, hash);
    };
    PasswordCheckCache cache(settings);
    constexpr int kThreads = 4;
    constexpr int kChecks = 50;
    std::atomic<int> wrongAnswers = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kChecks; ++i) {
                if (!cache.check("D100", "pw", stored, stored)) ++wrongAnswers;
                if (i % 10 == 0 && cache.check("D100", "nope", stored, stored)) ++wrongAnswers;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongAnswers, 0);
    // Each thread may hash the right password once before any success is remembered; every
    // wrong one is hashed.
    EXPECT_LE(fullHashes, kThreads + kThreads * (kChecks / 10));
}

TEST(PasswordCheckCache, KeepsAtMostTheGivenNumberOfDealers) {
    std::chrono::steady_clock::time_point now{};
    int fullHashes = 0;
    PasswordCheckSettings settings;
    settings.maxRemembered = 2;
    settings.clock = [&now] { return now; };
    settings.verify = [&fullHashes](std::string_view, std::string_view) {
        ++fullHashes;
        return true;
    };
    PasswordCheckCache cache(settings);
    for (const char* dealer : {"A", "B", "C"}) {
        ASSERT_TRUE(cache.check(dealer, "pw", "h", "v"));
        now += 1s;
    }
    EXPECT_EQ(fullHashes, 3);
    // A, closest to expiry, made room for C.
    EXPECT_TRUE(cache.check("C", "pw", "h", "v"));
    EXPECT_TRUE(cache.check("B", "pw", "h", "v"));
    EXPECT_EQ(fullHashes, 3);
    EXPECT_TRUE(cache.check("A", "pw", "h", "v"));
    EXPECT_EQ(fullHashes, 4);
}

}  // namespace
}  // namespace trv::server
