#include "common/OSVersionCode.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

TEST(OSVersionCode, FromTheSystemsVersion) {
    FakePlatform fakes;
    struct Case {
        std::optional<OsVersion> version;
        OSVersionCode code;
    };
    const Case cases[] = {
        {OsVersion{1, 4, 0}, 1},  {OsVersion{1, 4, 10}, 2}, {OsVersion{1, 4, 90}, 0},
        {OsVersion{2, 3, 51}, 3}, {OsVersion{2, 4, 0}, 4},  {OsVersion{2, 5, 1}, 5},
        {OsVersion{2, 6, 1}, 0},  {OsVersion{0, 0, 0}, 0},  {std::nullopt, 0},
    };
    for (const Case& c : cases) {
        fakes.system.version = c.version;
        EXPECT_EQ(GetOSVersionCode(fakes.system), c.code);
    }
}

}  // namespace
}  // namespace trv::test
