#include "platform/ProgramStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trv::test {
namespace {

#ifdef _WIN32

// The process's own command line is the one the system shows; the test's runner always
// passes arguments (the test's filter at least).
TEST(HideCommandText, OverwritesTheCommandLineTheSystemShows) {
    const std::string before = CommandArguments(0, nullptr);
    if (before.size() < 2) GTEST_SKIP() << "started without arguments";
    HideCommandText(0, nullptr, {0, 1, before.size() - 1});
    EXPECT_EQ(CommandArguments(0, nullptr),
              before.substr(0, 1) + std::string(before.size() - 1, '*'));
}

#else

// The words laid end to end, as the system lays out a program's arguments.
struct ArgumentMemory {
    explicit ArgumentMemory(const std::vector<std::string>& words) {
        for (const std::string& word : words) text.append(word).push_back('\0');
        for (std::size_t at = 0; at < text.size(); at = text.find('\0', at) + 1)
            argv.push_back(text.data() + at);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(argv.size()) - 1; }
    std::string text;
    std::vector<char*> argv;
};

TEST(HideCommandText, OverwritesOnlyTheStretchInPlace) {
    const std::vector<std::string> words{"Parcelon", "/p", "secret", "/pword", "/a", "x"};
    const std::vector<std::pair<CommandTextSpot, std::vector<std::string> > > cases{
        {{1, 0, 6}, {"Parcelon", "/p", "******", "/pword", "/a", "x"}},
        {{2, 2, 4}, {"Parcelon", "/p", "secret", "/p****", "/a", "x"}},
        {{1, 3, 99}, {"Parcelon", "/p", "sec***", "/pword", "/a", "x"}},  // not past the word
        {{1, 6, 1}, words},                                               // past the word
        {{5, 0, 1}, words},                                               // past the words
    };
    for (const auto& [spot, shown] : cases) {
        ArgumentMemory memory(words);
        const std::vector<char*> pointers = memory.argv;
        HideCommandText(memory.argc(), memory.argv.data(), spot);
        EXPECT_EQ(ArgumentMemory(shown).text, memory.text) << spot.word << ' ' << spot.offset;
        EXPECT_EQ(memory.argv, pointers);
    }
}

#endif

}  // namespace
}  // namespace trv::test
