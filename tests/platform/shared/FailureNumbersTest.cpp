#include "platform/Failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace trv::test {
namespace {

// Support staff look failures up by number, and the Windows build has always reported
// these: a number that moves, or two kinds that share one, sends them the wrong way.
TEST(FailureNumbers, AreTheOnesSupportStaffKnowEachOnce) {
    struct Case {
        std::int32_t number;
        std::int32_t known;
    };
    const Case cases[] = {
        {error::kInvalidProcedureCall, 5},
        {error::kOverflow, 6},
        {error::kOutOfMemory, 7},
        {error::kSubscriptOutOfRange, 9},
        {error::kTypeMismatch, 13},
        {error::kInternalError, 51},
        {error::kBadFileName, 52},
        {error::kFileNotFound, 53},
        {error::kDiskFull, 61},
        {error::kPermissionDenied, 70},
        {error::kPathFileAccessError, 75},
        {error::kPathNotFound, 76},
        {error::kObjectVariableNotSet, 91},
        {error::kObjectRequired, 424},
        {error::kCannotCreateObject, 429},
        {error::kInvalidPicture, 481},
        {error::kApplicationDefined, static_cast<std::int32_t>(0x80040000u)},
    };
    std::set<std::int32_t> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(c.number, c.known);
        EXPECT_TRUE(seen.insert(c.number).second) << c.number << " names two kinds";
    }
}

}  // namespace
}  // namespace trv::test
