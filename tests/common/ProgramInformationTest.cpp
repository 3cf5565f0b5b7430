/*
 * Feeds InformationText made-up command lines and checks that a lone --version or --help gets its
 * text while the other lines tried get no value. A second test holds the product version to digits
 * and dots.
 */
#include "common/ProgramInformation.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/Version.h"

namespace trv {
namespace {

std::optional<std::string> Answer(std::vector<const char*> words) {
    // The program name goes first, as in a real argv, so an empty word list still makes a count of
    // 1.
    words.insert(words.begin(), "Parcelon");
    return InformationText(static_cast<int>(words.size()), words.data(), "Parcelon", "usage\n");
}

TEST(ProgramInformation, OnlyTheLoneExactWordsAreAnswered) {
    const std::string version = "Parcelon " + std::string(kProductVersion) + "\n";
    struct Case {
        std::vector<const char*> words;
        std::optional<std::string> answer;
    };
    const std::vector<Case> cases{
        {{"--version"}, version},
        {{"--help"}, "usage\n"},
        {{}, std::nullopt},
        {{"--version", "/f"}, std::nullopt},
        {{"/f", "--help"}, std::nullopt},
        {{"--VERSION"}, std::nullopt},
        {{"-version"}, std::nullopt},
        {{"--help "}, std::nullopt},
        {{"/f F10 --help"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string shown = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(Answer(c.words), c.answer) << shown << " of " << c.words.size();
    }
}

TEST(ProgramInformation, TheVersionIsTheProjectsInDottedNumbers) {
    const std::string version(kProductVersion);
    // Checked first because the search below also returns npos for an empty text.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

}  // namespace
}  // namespace trv
