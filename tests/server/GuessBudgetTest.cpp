/*
 * Checks when GuessBudget lets a password guess be judged and how long it refuses one, on a clock
 * that moves only when a test moves it. A guess is charged when it is taken, before anyone knows
 * whether it is right. Only a later guessWasRight gives it back, so a guess taken without that
 * call counts as wrong. One budget runs per dealer and client, another per client over all
 * dealers, and each channel has its own.
 */
#include "GuessBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace trv::server {
namespace {

using namespace std::chrono_literals;

class GuessBudgetTest : public ::testing::Test {
  protected:
    GuessBudgetTest() {
        // The two limits differ so that a test can tell which one ran out: guesses at one dealer
        // stop at 3, guesses spread over many dealers at 5.
        settings.freeGuessesPerDealer = 3;
        settings.freeGuessesPerSource = 5;
        // Reads the fixture's `now` at each call, so adding to `now` moves time for a budget that
        // is already built.
        settings.clock = [this] { return now; };
    }
    // A wrong guess, judged or refused; true when it was judged.
    bool wrong(GuessChannel channel, const std::string& dealer, const std::string& address) {
        return budget->takeGuess(channel, dealer, address);
    }
    std::chrono::steady_clock::time_point now{};
    GuessBudgetSettings settings;
    // Each test builds its own from the settings. Being the last member it is destroyed first,
    // while the `now` its clock reads still exists.
    std::unique_ptr<GuessBudget> budget;
};

TEST_F(GuessBudgetTest, PastTheFreeGuessesTheBackOffDoublesWithEachWrongGuess) {
    budget = std::make_unique<GuessBudget>(settings);
    const auto agent = GuessChannel::Agent;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(wrong(agent, "D100", "10.0.0.1")) << i;
    // Refused, right password or not: nothing is judged while refused.
    EXPECT_FALSE(wrong(agent, "D100", "10.0.0.1"));
    // The third wrong guess started a back-off of one second, and the refused fourth did not
    // lengthen it.
    EXPECT_EQ(budget->secondsRefused(agent, "D100", "10.0.0.1"), 1);
    struct Step {
        std::chrono::seconds wait;
        bool judged;
        long long refusedAfter;  // seconds, after this guess
    };
    // Judged guesses bring back-offs of 2, 4 and 8 seconds. A refused one changes nothing: after
    // the 4-second back-off starts, a try 3 seconds later is refused with 1 second left, and one
    // second on the next is judged.
    const Step steps[] = {
        {1s, true, 2}, {1s, false, 1}, {1s, true, 4}, {3s, false, 1}, {1s, true, 8},
    };
    for (const Step& step : steps) {
        now += step.wait;
        EXPECT_EQ(wrong(agent, "D100", "10.0.0.1"), step.judged);
        EXPECT_EQ(budget->secondsRefused(agent, "D100", "10.0.0.1"), step.refusedAfter);
    }
    // The back-off has a ceiling, and a quiet hour forgives everything.
    for (int i = 0; i < 40; ++i) {
        // Waiting out the longest possible back-off ends whichever one is running, so each of the
        // 40 guesses is judged and doubles it again until it meets the ceiling.
        now += settings.longestBackOff;
        EXPECT_TRUE(wrong(agent, "D100", "10.0.0.1"));
    }
    EXPECT_EQ(budget->secondsRefused(agent, "D100", "10.0.0.1"), settings.longestBackOff.count());
    now += settings.forgetAfter;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(wrong(agent, "D100", "10.0.0.1")) << i;
}

TEST_F(GuessBudgetTest, BudgetsAreSharedOnlyWhereOneGuesserSpendsThem) {
    budget = std::make_unique<GuessBudget>(settings);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wrong(GuessChannel::Browser, "D100", "10.0.0.1"));
    const struct {
        const char* what;
        GuessChannel channel;
        const char* dealer;
        const char* address;
        bool judged;
    } cases[] = {
        {"another spelling of the dealer", GuessChannel::Browser, "d100", "10.0.0.1", false},
        {"the agent's channel", GuessChannel::Agent, "D100", "10.0.0.1", true},
        {"another client", GuessChannel::Browser, "D100", "10.0.0.2", true},
        {"another dealer", GuessChannel::Browser, "D200", "10.0.0.1", true},
        {"the same client as an IPv4-mapped address", GuessChannel::Browser, "D100",
         "::ffff:10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(budget->takeGuess(c.channel, c.dealer, c.address), c.judged) << c.what;
        // Giving a judged guess back keeps one row from using up what a later row relies on.
        if (c.judged) budget->guessWasRight(c.channel, c.dealer, c.address);
    }
}

TEST_F(GuessBudgetTest, OneClientGuessingManyDealersRunsOutToo) {
    budget = std::make_unique<GuessBudget>(settings);
    // One guess per dealer stays below the dealer limit of 3, so the refusal of the sixth comes
    // from the client's limit of 5.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(wrong(GuessChannel::Agent, "D" + std::to_string(i), "10.0.0.1"));
    EXPECT_FALSE(wrong(GuessChannel::Agent, "D9", "10.0.0.1"));
    // One IPv6 client holds a whole /64.
    for (int i = 0; i < 5; ++i) {
        // The addresses ::1 to ::5 share their first 64 bits and so spend one client's budget. The
        // refused address below differs only in the lower half, while the judged one has another
        // prefix.
        EXPECT_TRUE(wrong(GuessChannel::Agent, "D" + std::to_string(i),
                          "2001:db8:1:2::" + std::to_string(i + 1)));
    }
    EXPECT_FALSE(wrong(GuessChannel::Agent, "D9", "2001:db8:1:2:ffff::9"));
    EXPECT_TRUE(wrong(GuessChannel::Agent, "D9", "2001:db8:1:3::1"));
}

TEST_F(GuessBudgetTest, ARightGuessClearsTheDealersCountAndGivesTheGuessBack) {
    budget = std::make_unique<GuessBudget>(settings);
    for (int round = 0; round < 10; ++round) {
        // Two wrong guesses and a right one take all three free guesses of the dealer in every
        // round.
        ASSERT_TRUE(wrong(GuessChannel::Agent, "D100", "10.0.0.1")) << round;
        ASSERT_TRUE(wrong(GuessChannel::Agent, "D100", "10.0.0.1")) << round;
        ASSERT_TRUE(budget->takeGuess(GuessChannel::Agent, "D100", "10.0.0.1")) << round;
        budget->guessWasRight(GuessChannel::Agent, "D100", "10.0.0.1");
        now += 1h;
    }
    // Guesses taken all at once count before they are judged.
    int judged = 0;
    // None of the ten is reported right, so the first three use up the allowance and the other
    // seven add 0 to the sum.
    for (int i = 0; i < 10; ++i) judged += budget->takeGuess(GuessChannel::Agent, "D7", "10.0.0.9");
    EXPECT_EQ(judged, 3);
}

TEST_F(GuessBudgetTest, TheServiceAccountHasABudgetPerClient) {
    budget = std::make_unique<GuessBudget>(settings);
    // There is no dealer to name here, so the address alone separates the budgets. The agent
    // channel stays open even to the address that ran out.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(wrong(GuessChannel::ServiceAccount, "", "10.0.0.1"));
    EXPECT_FALSE(wrong(GuessChannel::ServiceAccount, "", "10.0.0.1"));
    EXPECT_TRUE(wrong(GuessChannel::ServiceAccount, "", "10.0.0.2"));
    EXPECT_TRUE(wrong(GuessChannel::Agent, "D100", "10.0.0.1"));
}

}  // namespace
}  // namespace trv::server
