/*
 * Checks that Windows error numbers 5 and 2 give the C library's text for the matching errno and
 * that 600 and -3 give the number, with CR LF after each.
 */
#include "posix/PosixSystemMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace trv::test {
namespace {

TEST(PosixSystemMessages, TheCLibrarysTextForTheMatchingErrnoElseTheNumber) {
    posix::PosixSystemMessages messages;
    EXPECT_EQ(messages.messageText(5), std::string(std::strerror(EACCES)) + "\r\n");
    EXPECT_EQ(messages.messageText(2), std::string(std::strerror(ENOENT)) + "\r\n");
    EXPECT_EQ(messages.messageText(600), "Error 600\r\n");
    EXPECT_EQ(messages.messageText(-3), "Error -3\r\n");
}

}  // namespace
}  // namespace trv::test
