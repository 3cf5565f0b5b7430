/*
 * Drives password checks through a dealer store, and in later tests through the cache itself, and
 * watches how often the full hash function runs. Several tests replace the verify function with
 * one that counts its calls, so a remembered answer shows as an unchanged count; two replace the
 * clock with a local variable, so time passes without sleeping. The first test plays scripted
 * steps against a fresh database for each case. The others cover checks kept in the database, the
 * key file, the replacement of older hashes, and the limits on parallel hashes and remembered
 * dealers. Counts add up within a test, so the order of calls matters.
 */
#include "PasswordCheckCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CheckKeyFile.h"
#include "PasswordHash.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

using namespace std::chrono_literals;

// One thing that happens to the dealer D100 (password "pw" at first), and for a login what
// it must answer and how many full hashes must have run by then.
struct Step {
    // The kind decides which fields count: Login reads text, outcome, fullHashes and times, Wait
    // reads wait, and SetPassword reads text. The remaining kinds use nothing but the kind itself.
    enum Kind { Login, Wait, SetPassword, SetHold, SetInactive, SetTerminated, LoginUnknown };
    Kind kind;
    std::string text;  // the password offered or set
    LoginOutcome outcome = LoginOutcome::Success;
    int fullHashes = 0;
    // The total is compared once, after the last repeat. In the guess case one hash has run before
    // the step with times = 10, so ten wrong passwords must bring it to 1 + 10 = 11.
    int times = 1;
    std::chrono::seconds wait{};
};

// The braces fill Step by position, so this order must follow the order in which its fields are
// declared; wait keeps its zero default.
Step Login(std::string password, LoginOutcome outcome, int fullHashes, int times = 1) {
    return {Step::Login, std::move(password), outcome, fullHashes, times};
}
Step Wait(std::chrono::seconds seconds) {
    Step step{Step::Wait, {}};
    step.wait = seconds;
    return step;
}
// Also builds the LoginUnknown step. The outcome and count stay at their defaults, which the loop
// does not read for these kinds.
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
    // Each number is the total since the case began. In the expiry case the hash at 0 s still
    // answers at 599 s, but at 600 s the total rises to 2: the age runs from the full hash, not
    // from the last hit, and an entry exactly 600 s old is already gone. In the hold case the
    // password stays the same, yet the changed dealer row alone costs a second hash.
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
        {"wrong passwords always cost the full hash; the guess budget bounds them",
         {Login("pw", kSuccess, 1), Login("wrong", kRefused, 11, 10), Login("pw", kSuccess, 11)}},
        {"an unknown dealer costs a full hash like a known one",
         {Login("wrong", kRefused, 1), Set(Step::LoginUnknown), Login("pw", kSuccess, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDatabase database;
        // The clock and verify lambdas hold references to these locals, which therefore have to be
        // declared before the store, so that they are destroyed after it.
        std::chrono::steady_clock::time_point now{};
        int fullHashes = 0;
        PasswordCheckSettings settings;
        settings.clock = [&now] { return now; };
        settings.verify = [&fullHashes](std::string_view password, std::string_view stored) {
            ++fullHashes;
            return VerifyPassword(password, stored);
        };
        TrvStore store(database.db(), 600, {}, settings);
        // The first login of a case expects a total of 1, so adding the dealer must not go through
        // verify.
        store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            switch (step.kind) {
                case Step::Login:
                    for (int n = 0; n < step.times; ++n) {
                        // The dealer was added as "D100"; logging in as "d100" makes each of these
                        // steps also depend on ids matching whatever their case.
                        EXPECT_EQ(store.login("d100", step.text, {}), step.outcome);
                    }
                    EXPECT_EQ(fullHashes, step.fullHashes);
                    break;
                case Step::Wait:
                    // Nothing else moves the clock, so all steps between two waits happen at the
                    // same instant.
                    now += step.wait;
                    break;
                case Step::SetPassword:
                    // The three optional arguments are account state, credit state and password,
                    // and each of these branches sets just one, so a case shows the effect of a
                    // single change.
                    store.updateDealer("D100", std::nullopt, std::nullopt, step.text);
                    break;
                case Step::SetHold:
                    store.updateDealer("D100", std::nullopt, CreditState::Hold, std::nullopt);
                    break;
                case Step::SetInactive:
                    store.updateDealer("D100", AccountState::Inactive, std::nullopt, std::nullopt);
                    break;
                case Step::LoginUnknown:
                    // The total is not compared here. The hash spent on the unknown dealer shows
                    // in the next login: 1 for "wrong", 2 for this one, 3 for "pw".
                    EXPECT_EQ(store.login("NOBODY", "pw", {}), kRefused);
                    break;
                case Step::SetTerminated:
                    store.updateDealer("D100", AccountState::Terminated, std::nullopt,
                                       std::nullopt);
                    break;
            }
        }
    }
}

// What a restart or another process finds: with a key from outside the database, a check
// passed once is taken from the database without a full hash; without the key, or with
// another, it is not.
TEST(PasswordCheckCache, ChecksKeptInTheDatabaseOutliveTheProcess) {
    test::TestDatabase database;
    CheckKey key{};
    key.fill(7);
    int fullHashes = 0;
    // All stores of this test share one counter, so the expected totals run on across them: 1,
    // then 2, 4 and 5.
    auto settingsWith = [&](std::optional<CheckKey> checkKey) {
        PasswordCheckSettings settings;
        settings.keptCheckKey = checkKey;
        settings.verify = [&fullHashes](std::string_view password, std::string_view stored) {
            ++fullHashes;
            return VerifyPassword(password, stored);
        };
        return settings;
    };
    {
        // The block destroys the first store before the next one opens, so what it remembered in
        // memory is gone and only the database can carry the check over.
        TrvStore first(database.db(), 600, {}, settingsWith(key));
        first.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        ASSERT_TRUE(first.checkPassword("D100", "pw"));
        ASSERT_EQ(fullHashes, 1);
    }
    TrvStore restarted(database.db(), 600, {}, settingsWith(key));
    EXPECT_TRUE(restarted.checkPassword("d100", "pw"));
    EXPECT_FALSE(restarted.checkPassword("D100", "pW"));
    EXPECT_EQ(fullHashes, 2) << "only the wrong password was hashed";

    CheckKey otherKey{};
    otherKey.fill(8);
    // The right password is still accepted with another key or none, but each of these two stores
    // has to hash it: 2 + 1 + 1 = 4.
    TrvStore otherKeyStore(database.db(), 600, {}, settingsWith(otherKey));
    EXPECT_TRUE(otherKeyStore.checkPassword("D100", "pw"));
    TrvStore noKeyStore(database.db(), 600, {}, settingsWith(std::nullopt));
    EXPECT_TRUE(noKeyStore.checkPassword("D100", "pw"));
    EXPECT_EQ(fullHashes, 4);

    // A new password makes the kept check worthless at once.
    restarted.updateDealer("D100", std::nullopt, std::nullopt, std::string("new"));
    // A new store with the original key has nothing in memory, so only the kept check could let
    // the old password in. It must be refused, after a full hash that makes the total 5.
    TrvStore afterChange(database.db(), 600, {}, settingsWith(key));
    EXPECT_FALSE(afterChange.checkPassword("D100", "pw"));
    EXPECT_EQ(fullHashes, 5);
}

TEST(PasswordCheckCache, TheCheckKeyFileIsMadeOnceAndReadableByItsOwnerOnly) {
    test::TestDatabase database;
    const std::string path = (database.folder() / "check.key").string();
    const CheckKey made = LoadOrCreateCheckKey(path);
    // The mask keeps the read, write and execute bits and drops special ones such as set-user-ID,
    // leaving exactly 0600 to compare.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(LoadOrCreateCheckKey(path), made);
    CheckKey zero{};
    // A key left at zero would also equal itself on the second load, so the comparison above could
    // not reveal it.
    EXPECT_NE(made, zero);
    // Adding the bit keeps the owner's rights and turns 0600 into 0640. The content is still the
    // same key, so the refusal can come only from the permissions.
    std::filesystem::permissions(path, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_THROW(LoadOrCreateCheckKey(path), std::runtime_error) << "a key others may read";
}

TEST(PasswordCheckCache, AnOlderHashIsReplacedAtTheNextRightPassword) {
    test::TestDatabase database;
    TrvStore store(database.db(), 600);
    // This password is never used: the update below overwrites its hash, and only the row has to
    // exist.
    store.addDealer("D100", "placeholder", AccountState::Active, CreditState::Ok);
    const char* oldHash =
        "pbkdf2-sha256$60000$00112233445566778899aabbccddeeff$"
        "ac8020150230003b82577ddfe85c98c6739821355d2362bc4a7aa6324ef9d10e";
    // Each call prepares a new query, so it reads the row as it is at that moment; with no row it
    // gives an empty string.
    auto storedHash = [&database] {
        Statement query(database.db(), "SELECT password_hash FROM dealers WHERE id = 'D100'");
        return query.step() ? query.text(0) : std::string();
    };
    // Written with SQL past the store, because a password set through the store would be hashed in
    // the current form.
    Statement(database.db(), "UPDATE dealers SET password_hash = ?1 WHERE id = 'D100'")
        .bind(1, std::string_view(oldHash))
        .run();
    // A failed check must leave the old hash alone. Replacing it on a wrong password would make
    // that password the dealer's own.
    EXPECT_FALSE(store.checkPassword("D100", "wrong"));
    EXPECT_EQ(storedHash(), oldHash);
    EXPECT_TRUE(store.checkPassword("D100", "old#pass"));
    EXPECT_TRUE(storedHash().starts_with("$argon2id$")) << storedHash();
    // This store starts without the first one's memory, so its answers show that the replacement
    // hash fits the same password.
    TrvStore restarted(database.db(), 600);
    EXPECT_TRUE(restarted.checkPassword("D100", "old#pass"));
    EXPECT_FALSE(restarted.checkPassword("D100", "wrong"));
}

TEST(PasswordCheckCache, FullHashesRunAtMostTheGivenNumberAtOnce) {
    std::mutex mutex;
    int running = 0;
    int mostAtOnce = 0;
    PasswordCheckSettings settings;
    settings.concurrentHashes = 2;
    // The lock covers only the counting and is released before the sleep. Held throughout, it
    // would let one call in at a time and the highest count would be 1, whatever the cache does.
    settings.verify = [&](std::string_view, std::string_view) {
        {
            std::lock_guard lock(mutex);
            mostAtOnce = std::max(mostAtOnce, ++running);
        }
        std::this_thread::sleep_for(5ms);
        std::lock_guard lock(mutex);
        --running;
        return false;
    };
    PasswordCheckCache cache(settings);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // Each thread checks a dealer of its own, so no check can be answered by another's result;
        // t is copied because the loop goes on changing it.
        threads.emplace_back([&cache, t] { cache.check("D" + std::to_string(t), "pw", "h", "v"); });
    }
    for (std::thread& thread : threads) thread.join();
    // Equality asks for more than the limit: with six threads and two places, two hashes must also
    // have overlapped, which the 5 ms sleep gives them time to do.
    EXPECT_EQ(mostAtOnce, 2);
}

TEST(PasswordCheckCache, ConcurrentChecksOfOneDealerAgree) {
    const std::string stored = HashPassword("pw");
    std::atomic<int> fullHashes = 0;
    PasswordCheckSettings settings;
    settings.verify = [&fullHashes](std::string_view password, std::string_view hash) {
        ++fullHashes;
        return VerifyPassword(password, hash);
    };
    PasswordCheckCache cache(settings);
    constexpr int kThreads = 4;
    constexpr int kChecks = 50;
    // The threads only count mismatches; the total is judged once they have all been joined.
    std::atomic<int> wrongAnswers = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kChecks; ++i) {
                if (!cache.check("D100", "pw", stored, stored).right) ++wrongAnswers;
                // True for i = 0, 10, 20, 30 and 40, so each thread offers five wrong passwords.
                // The bound below is then 4 + 4 * 5 = 24 hashes for 220 checks; it is an upper
                // bound because timing decides how many first checks overlap.
                if (i % 10 == 0 && cache.check("D100", "nope", stored, stored).right) {
                    ++wrongAnswers;
                }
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
        ASSERT_TRUE(cache.check(dealer, "pw", "h", "v").right);
        // Spacing the checks one second apart gives the entries different ages, so which one is
        // closest to expiry is not left to chance.
        now += 1s;
    }
    EXPECT_EQ(fullHashes, 3);
    // A, closest to expiry, made room for C.
    EXPECT_TRUE(cache.check("C", "pw", "h", "v").right);
    // B and C have to be asked before A: A's check hashes and is remembered again, which with room
    // for two would push one of them out.
    EXPECT_TRUE(cache.check("B", "pw", "h", "v").right);
    EXPECT_EQ(fullHashes, 3);
    EXPECT_TRUE(cache.check("A", "pw", "h", "v").right);
    EXPECT_EQ(fullHashes, 4);
}

}  // namespace
}  // namespace trv::server
