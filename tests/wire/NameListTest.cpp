/*
 * Checks that name lists are split at LF or CR LF, with or without a final line end, and that a
 * list built by appending splits back into its names.
 */
#include "wire/NameList.h"

#include <gtest/gtest.h>

namespace trv::wire {
namespace {

TEST(NameList, CountsTheNamesItSplits) {
    // Only one CR belongs to a line end, so "\r\r\n" still holds a name of one CR.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"A.ACK\r\nB.ACK\r\n", {"A.ACK", "B.ACK"}},
        {"A.ACK\nB.ACK", {"A.ACK", "B.ACK"}},
        {"\r\n\r\nA.ACK\r\n\n", {"A.ACK"}},
        {"D:\\DATA\\PRICES.DAT\r\n", {"D:\\DATA\\PRICES.DAT"}},
        {"\r\r\n", {"\r"}},
    };
    for (const auto& [body, names] : cases) {
        EXPECT_EQ(SplitNameList(body), names) << body;
        // CountNames walks the lines by itself, so it is held to the splitter's result.
        EXPECT_EQ(CountNames(body), names.size()) << body;
    }
}

TEST(NameList, EndsEveryNameWithCrLf) {
    std::string list;
    AppendToNameList(list, "A.ACK");
    AppendToNameList(list, "D:\\DATA\\PRICES.DAT");
    EXPECT_EQ(list, "A.ACK\r\nD:\\DATA\\PRICES.DAT\r\n");
    EXPECT_EQ(SplitNameList(list), (std::vector<std::string>{"A.ACK", "D:\\DATA\\PRICES.DAT"}));
}

}  // namespace
}  // namespace trv::wire
