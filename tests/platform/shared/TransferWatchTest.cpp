#include "shared/TransferWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trv::test {
namespace {

using namespace std::chrono_literals;
using Clock = TransferWatch::Clock;

// What the watch says after each of `moves` (bytes moved so far, every tenth of a second
// from the start), with a stall time of two seconds.
std::vector<bool> Watched(const std::vector<std::uint64_t>& moves) {
    TransferWatch watch(2s);
    const Clock::time_point start{};
    watch.start(start, 0);
    std::vector<bool> alive;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        alive.push_back(watch.alive(start + (i + 1) * 100ms, moves[i]));
    }
    return alive;
}

// The bytes moved so far at each tenth of a second, for `perTenth` bytes every tenth.
std::vector<std::uint64_t> Steady(std::uint64_t perTenth, std::size_t tenths) {
    std::vector<std::uint64_t> moves;
    for (std::size_t i = 1; i <= tenths; ++i) moves.push_back(perTenth * i);
    return moves;
}

TEST(TransferWatch, GivesUpASilentLineAfterTheStallTimeAndNotBefore) {
    std::vector<std::uint64_t> moves(30, 500);  // 500 bytes at once, then nothing
    const std::vector<bool> alive = Watched(moves);
    EXPECT_TRUE(alive[18]) << "1.9 s";
    EXPECT_FALSE(alive[20]) << "2.1 s";
}

TEST(TransferWatch, GivesUpALineBelowTheLeastSpeedOnceAWholeStallTimeHasPassed) {
    // 9 bytes a tenth of a second: 90 bytes a second, under the least speed of 100.
    const std::vector<bool> alive = Watched(Steady(9, 40));
    EXPECT_TRUE(alive[18]) << "a whole stall time has not passed yet";
    EXPECT_FALSE(alive[20]);
}

TEST(TransferWatch, KeepsALineAtTheLeastSpeedForAsLongAsItMoves) {
    const std::vector<bool> alive = Watched(Steady(10, 200));
    EXPECT_EQ(alive, std::vector<bool>(200, true));
}

TEST(TransferWatch, AFastStartDoesNotCarryASlowLineOnceItLeavesTheWindow) {
    std::vector<std::uint64_t> moves{1'000'000};
    for (std::uint64_t i = 1; i < 60; ++i) moves.push_back(1'000'000 + i);  // a byte a tenth
    const std::vector<bool> alive = Watched(moves);
    EXPECT_TRUE(alive[19]);
    EXPECT_FALSE(alive[25]);
}

TEST(TransferWatch, WatchesNothingBeforeTheConnectionStandsAndSaysWhyItGaveUp) {
    TransferWatch watch(2s);
    EXPECT_TRUE(watch.alive(Clock::time_point{} + 1h, 0));

    watch.start(Clock::time_point{}, 0);
    EXPECT_FALSE(watch.alive(Clock::time_point{} + 3s, 0));
    EXPECT_EQ(watch.deathText(), "Nothing moved on the connection for 2 seconds");

    watch.start(Clock::time_point{}, 0);
    EXPECT_FALSE(watch.alive(Clock::time_point{} + 3s, 7));
    EXPECT_EQ(watch.deathText(),
              "Less than 100 bytes a second moved on the connection over 2 seconds");
}

}  // namespace
}  // namespace trv::test
