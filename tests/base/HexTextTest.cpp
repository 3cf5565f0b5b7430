#include "base/HexText.h"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(HexText, WritesLowercaseDigitsAndReadsThemBack) {
    const std::vector<unsigned char> bytes{0x00, 0x0F, 0x10, 0x7F, 0x80, 0xAB, 0xFF};
    EXPECT_EQ(LowercaseHex(bytes), "000f107f80abff");
    EXPECT_EQ(LowercaseHex(nullptr, 0), "");
    EXPECT_EQ(BytesFromHex("000f107f80abff"), bytes);
    EXPECT_EQ(BytesFromHex("000F107F80ABFF"), bytes);
    EXPECT_EQ(BytesFromHex(""), std::vector<unsigned char>{});
}

TEST(HexText, RefusesWhatIsNotPairsOfDigits) {
    for (const char* text : {"a", "abc", "0g", "g0", " 0", "0 ", "+1", "-1", "0x", "\xC3\xA9"}) {
        EXPECT_FALSE(BytesFromHex(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace trv
