#include <gtest/gtest.h>

#include "posix/HttpCharset.h"

namespace trv::test {
namespace {

// windows-1255 holds a letter back until it sees whether a combining mark follows; a byte
// the charset does not define must not push its replacement in front of that letter.
TEST(HttpCharset, AReplacementCharacterStandsWhereItsByteStood) {
    EXPECT_EQ(posix::DecodeBody("\xE0\xFF"
                                "A",
                                "windows-1255"),
              "\xD7\x90\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(posix::DecodeBody("\xE0\xFF", "windows-1255"), "\xD7\x90\xEF\xBF\xBD");
}

}  // namespace
}  // namespace trv::test
