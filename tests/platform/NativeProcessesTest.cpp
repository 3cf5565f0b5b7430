#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
namespace {

// Reads the exit code until the process has ended (or a generous limit has passed).
std::int32_t AwaitExit(Processes& processes, std::int32_t id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int32_t code = processes.exitCode(id);
    while (code == kStillActive && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        code = processes.exitCode(id);
    }
    return code;
}

TEST(NativeProcesses, ArgumentsArriveExactlyAsGivenAndTheExitCodeComesBack) {
    TempFolder folder;
    auto processes = MakeProcesses("Parcelon");
    const std::vector<std::string> arguments{"plain",
                                             "two words",
                                             "",
                                             "quote\"inside",
                                             "trailing\\",
                                             "back\\\\slash",
                                             "\\\"both\\\"",
                                             "C:\\Program Files\\RX4\\",
                                             "tab\there",
                                             "x /s"};
    std::vector<std::string> command{TRV_PROCESS_PROBE, folder.file("args.bin"), "7"};
    command.insert(command.end(), arguments.begin(), arguments.end());

    std::int32_t id = processes->start(command, WindowStyle::Hidden, true);
    EXPECT_EQ(AwaitExit(*processes, id), 7);
    EXPECT_EQ(processes->exitCode(id), 7) << "an ended process keeps its exit code";

    std::string expected;
    for (const std::string& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(folder.read("args.bin"), expected);
}

TEST(NativeProcesses, AProgramThatCannotBeStartedIsAFailure) {
    auto processes = MakeProcesses("Parcelon");
    try {
        processes->start({"no-such-program-trv"}, WindowStyle::Normal, true);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kFileNotFound);
        EXPECT_EQ(failure.source(), "Parcelon");
    }
    EXPECT_THROW(processes->start({}, WindowStyle::Normal, true), Failure);
}

TEST(NativeProcesses, AnIdThatNamesNoProcessReadsAsZero) {
    auto processes = MakeProcesses("Parcelon");
    EXPECT_EQ(processes->exitCode(0), 0);
    EXPECT_EQ(processes->exitCode(-5), 0);
}

}  // namespace
}  // namespace trv::test
