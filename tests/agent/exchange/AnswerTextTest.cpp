/*
 * Checks that WithCrLfLineBreaks makes each bare LF a CR LF, so "a\nb\n" becomes "a\r\nb\r\n",
 * while a text with a CR anywhere comes back unchanged, bare LFs included.
 */
#include "exchange/AnswerText.h"

#include <gtest/gtest.h>

#include <string>

namespace trv::test {
using namespace trv::agent;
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

}  // namespace
}  // namespace trv::test
