#include "shared/AnswerBody.h"

#include <gtest/gtest.h>

#include <string>

namespace trv::test {
namespace {

using namespace std::string_literals;

// Stands for the system's converter, and shows which charset it was handed.
std::string Converted(std::string bytes, const std::string& charset) {
    return "[" + charset + "]" + bytes;
}

TEST(AnswerBody, AByteOrderMarkOutweighsTheCharsetAndIsDropped) {
    struct Case {
        std::string charset;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        // UTF-8, with a mark or without one.
        {"", "", ""},
        {"", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"", "\xEF\xBB\xBF", ""},
        {"", "\xEF\xBB\xBFSuccess", "Success"},
        {"utf-8", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only the first is a mark
        {"ISO-8859-1", "\xEF\xBB\xBF\xC3\xBC", "\xC3\xBC"},
        {"utf-16", "\xEF\xBB\xBFok", "ok"},
        {"", "\xEF\xBB", "\xEF\xBB"},  // a mark cut short is no mark
        // UTF-16, by its mark whatever the charset says, or by the charset without a mark.
        {"", "\xFF\xFE\x41\0\xFC\0"s, "A\xC3\xBC"},
        {"", "\xFE\xFF\0A\0\xFC"s, "A\xC3\xBC"},
        {"utf-16", "\xFE\xFF\0A"s, "A"},
        {"UTF-16LE", "\xFE\xFF\0A"s, "A"},
        {"windows-1252", "\xFF\xFE\x41\0"s, "A"},
        {"utf-16", "A\0"s, "A"},  // little-endian, as the name means on the systems served
        {"utf16le", "A\0"s, "A"},
        {"UTF-16BE", "\0A"s, "A"},
        {"utf-16", "\xFF\xFE", ""},
        {"utf-16", "\xFF\xFE\xFF\xFE"s, "\xEF\xBB\xBF"},      // a second mark is a character
        {"utf-16", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // a pair of surrogates
        // Whatever UTF-16 cannot mean becomes U+FFFD: the text is always well-formed.
        {"utf-16", "A\0B"s, "A\xEF\xBF\xBD"},               // an odd last byte
        {"utf-16", "\x3D\xD8"s, "\xEF\xBF\xBD"},            // a high one at the end
        {"utf-16", "\x3D\xD8\x41\0"s, "\xEF\xBF\xBD\x41"},  // a high one alone
        {"utf-16", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"utf-16", "\x00\xDE\x41\0"s, "\xEF\xBF\xBD\x41"},              // a low one alone
        {"", "\xFE\xFF\xDC\x00\xD8\x00"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way
        // Any other charset is the system converter's, and so is a four-byte form's mark.
        {"windows-1252", "\x80", "[windows-1252]\x80"},
        {"UTF-32", "\xFF\xFE\0\0A\0\0\0"s, "[UTF-32]\xFF\xFE\0\0A\0\0\0"s},
        {"UTF-32", "\xFF\xFE\x41\0"s, "A"},
        {"utf-7", "+AOk-", "[utf-7]+AOk-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeAnswerBody(c.bytes, c.charset, &Converted), c.text)
            << ::testing::PrintToString(c.charset) << " " << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace trv::test
