/*
 * Checks that a header value gives the same key quoted or bare, and that a value built by
 * IdempotencyKeyHeaderValue is read back unchanged.
 */
#include "wire/IdempotencyKeyHeader.h"

#include <gtest/gtest.h>

namespace trv::wire {
namespace {

TEST(IdempotencyKeyHeader, NamesTheKeyQuotedOrBare) {
    // Blanks around the value go before the quotation marks are looked at, and a key that is empty
    // after both steps counts as no key.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\"0a1b\"", "0a1b"},
        {"0a1b", "0a1b"},
        {" \t\"0a1b\"\t ", "0a1b"},
        {"\"a\\\"b\\\\c\"", "a\"b\\c"},  // escapes inside the quoted string
        {"\"\"", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"\"", "\""},  // a lone quotation mark is a bare value
    };
    for (const auto& [value, key] : cases) EXPECT_EQ(ParseIdempotencyKey(value), key) << value;
}

TEST(IdempotencyKeyHeader, TheAgentsValueNamesItsKey) {
    const std::string digits(64, 'f');
    EXPECT_EQ(IdempotencyKeyHeaderValue(digits), "\"" + digits + "\"");
    EXPECT_EQ(ParseIdempotencyKey(IdempotencyKeyHeaderValue(digits)), digits);
}

}  // namespace
}  // namespace trv::wire
