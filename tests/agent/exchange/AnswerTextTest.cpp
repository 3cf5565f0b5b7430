#include "exchange/AnswerText.h"

#include <gtest/gtest.h>

#include <string>

namespace trv::test {
namespace {

struct TextCase {
    std::string text;
    std::string expected;
};

TEST(AnswerText, TurnsBareLineFeedsIntoCrLf) {
    const TextCase cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\nx", "\r\n\r\nx"},
        {"kept\r\nas\nit is", "kept\r\nas\nit is"},  // any CR keeps the breaks
    };
    for (const TextCase& c : cases) EXPECT_EQ(WithCrLfLineBreaks(c.text), c.expected) << c.text;
}

TEST(AnswerText, ReplacesEveryOccurrenceInAnyLetterCase) {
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
}

}  // namespace
}  // namespace trv::test
