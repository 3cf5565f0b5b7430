/*
 * Checks that the last component is found behind backslashes, slashes or a mix of both.
 */
#include "wire/PathComponent.h"

#include <gtest/gtest.h>

namespace trv::wire {
namespace {

TEST(PathComponent, IsWhatFollowsTheLastSeparatorOfEitherKind) {
    // A path that ends in a separator has an empty last component; callers get no folder name in
    // its place.
    const std::pair<std::string, std::string> cases[] = {
        {"PRICES.DAT", "PRICES.DAT"},
        {"D:\\DATA\\PRICES.DAT", "PRICES.DAT"},
        {"/srv/queue/PRICES.DAT", "PRICES.DAT"},
        {"mixed\\dir/sub\\A.ACK", "A.ACK"},
        {"back/and\\", ""},
        {"\\\\server\\share\\A.ACK", "A.ACK"},
        {"C:A.ACK", "C:A.ACK"},  // a drive-relative name is kept whole
        {"..", ".."},
        {"", ""},
    };
    for (const auto& [path, component] : cases)
        EXPECT_EQ(LastPathComponent(path), component) << path;
}

}  // namespace
}  // namespace trv::wire
