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

// UCS-4 holds numbers past the last Unicode character; iconv writes them in byte forms that
// are not UTF-8, and the answer would carry them into the log and the stored files.
TEST(HttpCharset, ACharacterBeyondUnicodeBecomesOneReplacementCharacter) {
    using namespace std::string_literals;
    EXPECT_EQ(posix::DecodeBody("\x00\x00\x00\x41\x00\x11\x00\x00\x7F\xFF\xFF\xFF\x00\x00\x00\xE9"s,
                                "UCS-4"),
              "A\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
}

// A four-byte form's little-endian mark starts like the UTF-16 one; with the charset naming the
// four-byte form, iconv reads the mark and what follows it.
TEST(HttpCharset, AFourByteFormKeepsItsOwnMark) {
    using namespace std::string_literals;
    EXPECT_EQ(posix::DecodeBody("\xFF\xFE\0\0A\0\0\0\xE9\0\0\0"s, "UTF-32"), "A\xC3\xA9");
}

}  // namespace
}  // namespace trv::test
