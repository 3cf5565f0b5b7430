#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

TEST(TextCodec, ConvertsWindows1252BothWays) {
    auto codec = MakeTextCodec();
    EXPECT_EQ(codec->toUtf8("\xFC\x80"), "\xC3\xBC\xE2\x82\xAC");
    EXPECT_EQ(codec->fromUtf8("\xC3\xBC\xE2\x82\xAC"), "\xFC\x80");
    EXPECT_EQ(codec->codePage(), "windows-1252");
}

// A text handed over converts as a borrowed one does, ASCII alone and otherwise, longer
// than the eight bytes looked at together included.
TEST(TextCodec, ConvertsATextHandedOverAsABorrowedOne) {
    auto codec = MakeTextCodec();
    for (const std::string& ansi : {std::string(), std::string("plain ASCII\r\nlines"),
                                    std::string("seventeen bytes \xFC"), std::string("\x80")}) {
        EXPECT_EQ(codec->takeAsUtf8(ansi), codec->toUtf8(ansi)) << ansi;
    }
}

TEST(TextCodec, KeepsBytesTheCodePageLeavesUndefined) {
    auto codec = MakeTextCodec();
    const std::string undefined =
        "a\x81\x8D\x8F\x90\x9D"
        "b";
    EXPECT_EQ(codec->fromUtf8(codec->toUtf8(undefined)), undefined);
}

TEST(TextCodec, KeepsBytesOtherCodePagesLeaveUndefinedAboveTheControlRange) {
    struct Case {
        const char* codePage;
        std::string ansi;
    };
    for (const Case& c : {Case{"windows-1253",
                               "a\xAA\xD2\xFF"
                               "b"},
                          Case{"windows-1257", "\xA1\xA5"},
                          // a letter held back for a combining mark, before an undefined byte
                          Case{"windows-1255", "\xE0\xCA\xE0"}}) {
        auto codec = MakeTextCodec(c.codePage);
        EXPECT_EQ(codec->fromUtf8(codec->toUtf8(c.ansi)), c.ansi) << c.codePage;
    }
}

// windows-1255 and windows-1258 hold a letter back until they see whether a combining mark
// follows; the text's last letter must come through all the same.
TEST(TextCodec, KeepsTheLastLetterOfCodePagesThatCombineMarks) {
    struct Case {
        const char* codePage;
        std::string ansi;
        std::string utf8;
    };
    for (const Case& c :
         {Case{"windows-1255", "\xF9\xE0", "\xD7\xA9\xD7\x90"}, Case{"windows-1258", "Ba", "Ba"}}) {
        auto codec = MakeTextCodec(c.codePage);
        EXPECT_EQ(codec->toUtf8(c.ansi), c.utf8) << c.codePage;
        EXPECT_EQ(codec->fromUtf8(c.utf8), c.ansi) << c.codePage;
    }
}

TEST(TextCodec, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    auto codec = MakeTextCodec();
    EXPECT_EQ(codec->fromUtf8("a\xE4\xB8\xAD"
                              "b"),
              "a?b");
    EXPECT_EQ(codec->fromUtf8("a\xFF"
                              "b"),
              "a?b")
        << "broken UTF-8";
    // No look-alike stands in for a character the code page lacks: a full-width solidus
    // must not turn into a path separator.
    EXPECT_EQ(codec->fromUtf8("\xEF\xBC\x8F"), "?");
}

TEST(TextCodec, SwitchesCodePagesAndRefusesUnknownOnes) {
    auto codec = MakeTextCodec();
    codec->selectCodePage("windows-1250");
    EXPECT_EQ(codec->codePage(), "windows-1250");
    EXPECT_EQ(codec->toUtf8("\x8A"), "\xC5\xA0");  // S with caron
    EXPECT_THROW(codec->selectCodePage("no-such-code-page"), Failure);
    EXPECT_EQ(codec->codePage(), "windows-1250") << "the old code page stays";
    EXPECT_THROW(MakeTextCodec("no-such-code-page"), Failure);
}

#ifndef _WIN32
// ASCII text passes through unconverted only where the code page writes ASCII as itself.
TEST(TextCodec, ConvertsAsciiTextOfACodePageThatWritesItOtherwise) {
    auto codec = MakeTextCodec();
    EXPECT_EQ(codec->toUtf8("plain ASCII"), "plain ASCII");
    codec->selectCodePage("IBM037");
    EXPECT_EQ(codec->fromUtf8("AB"), "\xC1\xC2");
    EXPECT_EQ(codec->toUtf8("\xC1\xC2"), "AB");
    EXPECT_NE(codec->toUtf8("AB"), "AB");
    EXPECT_EQ(codec->takeAsUtf8("AB"), codec->toUtf8("AB"));
}
#endif

}  // namespace
}  // namespace trv::test
