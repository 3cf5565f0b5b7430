/*
 * Checks that the codec converts between UTF-8 and a single-byte code page in both directions, and
 * what becomes of input that has no counterpart on the other side.
 */
#include "posix/IconvCodec.h"

#include <gtest/gtest.h>

#include "platform/Failure.h"

namespace trv::test {
namespace {

TEST(IconvCodec, ConvertsWindows1252BothWays) {
    posix::IconvCodec codec;
    EXPECT_EQ(codec.toUtf8("\xFC\x80"), "\xC3\xBC\xE2\x82\xAC");
    EXPECT_EQ(codec.fromUtf8("\xC3\xBC\xE2\x82\xAC"), "\xFC\x80");
}

TEST(IconvCodec, KeepsBytesTheCodePageLeavesUndefined) {
    posix::IconvCodec codec;
    // The literal is split because a hex escape takes in all hex digits that follow, so the b
    // would otherwise join \x9D.
    const std::string undefined =
        "a\x81\x8D\x8F\x90\x9D"
        "b";
    EXPECT_EQ(codec.fromUtf8(codec.toUtf8(undefined)), undefined);
}

TEST(IconvCodec, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    posix::IconvCodec codec;
    EXPECT_EQ(codec.fromUtf8("a\xE4\xB8\xAD"
                             "b"),
              "a?b");
    EXPECT_EQ(codec.fromUtf8("a\xFF"
                             "b"),
              "a?b")
        << "broken UTF-8";
}

TEST(IconvCodec, AnUnknownCodePageIsAFailure) {
    EXPECT_THROW(posix::IconvCodec("no-such-code-page"), Failure);
}

}  // namespace
}  // namespace trv::test
