#include "common/ProgramMain.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SystemUnderTest.h"
#include "platform/Failure.h"

namespace trv::test {
namespace {

constexpr int kDone = 0;
constexpr int kSetupFailed = 1;

// RunProgram with `words` after the program's name, on the headless platform.
int RunHeadless(std::vector<std::string> words, const ProgramBody& body) {
    SetProcessEnvironment("TRV_UI", "headless");
    words.insert(words.begin(), "Parcelon");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return RunProgram({"Parcelon", "usage\n", kDone, kSetupFailed}, static_cast<int>(words.size()),
                      argv.data(), body);
}

TEST(ProgramMain, AnswersVersionAndHelpWithoutRunning) {
    for (const char* word : {"--version", "--help"}) {
        bool ran = false;
        EXPECT_EQ(RunHeadless({word}, [&](ProgramPlatform&) { return ran = true, 7; }), kDone)
            << word;
        EXPECT_FALSE(ran) << word;
    }
}

TEST(ProgramMain, EndsWithTheRunsCodeOrTheEndsCode) {
    struct Case {
        const char* what;
        ProgramBody body;
        int exitCode;
    };
    const Case cases[] = {
        {"returned", [](ProgramPlatform&) { return 2; }, 2},
        {"ended", [](ProgramPlatform&) -> int { throw ProgramEnd{3}; }, 3},
        {"platform broke", [](ProgramPlatform&) -> int { throw std::runtime_error("no"); },
         kSetupFailed},
    };
    for (const Case& c : cases) EXPECT_EQ(RunHeadless({"/f", "F10"}, c.body), c.exitCode) << c.what;
}

TEST(ProgramMain, GivesTheRunItsTitle) {
    std::string title;
    RunHeadless({}, [&](ProgramPlatform& program) { return title = program.title(), 0; });
    EXPECT_EQ(title, "Parcelon");
}

}  // namespace
}  // namespace trv::test
