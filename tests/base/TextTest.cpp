#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trv::test {
namespace {

struct TextCase {
    std::string text;
    std::string expected;
};

TEST(Text, ComparesAsciiLettersInAnyCaseAndNothingElse) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Success", "SUCCESS", true},
        {"f10", "F10", true},
        {"F1", "F10", false},
        {"@[`{", "`{@[", false},          // the neighbours of the letters are not letters
        {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: bytes of other characters stay as they are
        {"\xC3\xA4", "\xC3\xA4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(Text, FindsPartsAndPrefixesInAnyCase) {
    struct Case {
        std::string text, part;
        std::size_t from;
        std::size_t found;
    };
    constexpr std::size_t kNpos = std::string_view::npos;
    const Case cases[] = {
        {"object NOT found", "not", 0, 7},
        {"aXa xA", "xa", 2, 4},
        {"abc", "", 1, 1},
        {"abc", "", 3, 3},
        {"abc", "", 4, kNpos},
        {"ab", "abc", 0, kNpos},
        {"abcab", "AB", 1, 3},
        {"abc", "c", 3, kNpos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindIgnoringCase(c.text, c.part, c.from), c.found) << c.text << " / " << c.part;
    }
    EXPECT_TRUE(ContainsIgnoringCase("The Object Not Found", "object not found"));
    EXPECT_FALSE(ContainsIgnoringCase("object", "object not found"));
    EXPECT_TRUE(StartsWithIgnoringCase("Charset=utf-8", "charset="));
    EXPECT_TRUE(StartsWithIgnoringCase("utf8", ""));
    EXPECT_FALSE(StartsWithIgnoringCase("chars", "charset="));
    EXPECT_FALSE(StartsWithIgnoringCase(" charset=", "charset="));
}

TEST(Text, ReplacesEveryOccurrenceInAnyLetterCase) {
    const TextCase cases[] = {
        {"", ""},
        {"M&uuml;ller", "M\xC3\xBCller"},
        {"&UUML;&Uuml;&uUmL;", "\xC3\xBC\xC3\xBC\xC3\xBC"},
        {"&&uuml;&", "&\xC3\xBC&"},
        {"&uum", "&uum"},                    // cut off at the end
        {"&amp;&uuml;x", "&amp;\xC3\xBCx"},  // other entities stay
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ReplaceIgnoringCase(c.text, "&uuml;", "\xC3\xBC"), c.expected) << c.text;
    }
    EXPECT_EQ(ReplaceIgnoringCase("Xaxbx", "x", "--"), "--a--b--");
    // Left to right, without overlap, and a replacement is not searched again.
    EXPECT_EQ(ReplaceIgnoringCase("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceIgnoringCase("ipnameassign=2", "IpNameAssign=2", "IpNameAssign=2x"),
              "IpNameAssign=2x");
    EXPECT_EQ(ReplaceIgnoringCase("kept", "", "x"), "kept");
}

TEST(Text, ChangesTheCaseOfAsciiLettersOnly) {
    EXPECT_EQ(ToUpperAscii("ok Ok 1@[`{\xC3\xA4"), "OK OK 1@[`{\xC3\xA4");
    EXPECT_EQ(ToLowerAscii("HTTPS://Host.Example@[`{\xC3\x84"), "https://host.example@[`{\xC3\x84");
}

TEST(Text, TrimsBlanksAndSplitsAtEverySeparator) {
    EXPECT_EQ(TrimSpaces("  TRV RAS \t "), "TRV RAS \t");
    EXPECT_EQ(TrimSpaces("   "), "");
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"\r\n\r\n", {"", "", ""}},
        {"a\rb\nc", {"a\rb\nc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitAll(c.text, kCrLf), c.pieces) << c.text;
}

TEST(Text, CountsAndLimitsCharactersNotBytes) {
    EXPECT_EQ(CharacterCount(""), 0u);
    EXPECT_EQ(CharacterCount("M\xC3\xBCller \xE2\x82\xAC"), 8u);
    // Characters of two and three bytes at every place within the bytes counted at once.
    for (std::size_t before = 0; before < 10; ++before) {
        const std::string text =
            std::string(before, 'x') + "\xE2\x82\xAC\xC3\xBC" + std::string(17, 'y') + "\xC3\xBC";
        EXPECT_EQ(CharacterCount(text), before + 20) << before;
    }
    const TextCase cases[] = {
        {"short", "short"},
        {"exactly10!", "exactly10!"},
        {"eleven char", "eleven cha... (1 more characters)"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
         "\xC3\xBC",
         "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
         "... (2 more characters)"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(LimitedText(c.text, 10), c.expected) << c.text;
    EXPECT_EQ(LimitedText({"abcdef", "ghijkl", "mn"}, 10), "abcdefghij... (4 more characters)");
    EXPECT_EQ(LimitedText({"abcdefghij", "", "k"}, 10), "abcdefghij... (1 more characters)");
    EXPECT_EQ(LimitedText({"abc", "def"}, 10), "abcdef");
    // The last character kept may be one of several bytes.
    EXPECT_EQ(LimitedText("ab\xC3\xBC"
                          "cd",
                          3),
              "ab\xC3\xBC... (2 more characters)");
    EXPECT_EQ(LimitedText({"a", "b\xE2\x82\xAC", "c"}, 3), "ab\xE2\x82\xAC... (1 more characters)");
}

}  // namespace
}  // namespace trv::test
