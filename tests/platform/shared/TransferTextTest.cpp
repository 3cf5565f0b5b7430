#include "shared/TransferText.h"

#include <gtest/gtest.h>

namespace trv::test {
namespace {

struct TransferTextCase {
    TransferView view;
    std::string fileLine;
    std::string bytesLine;
    int percent;
};

class TransferText : public ::testing::TestWithParam<TransferTextCase> {};

TEST_P(TransferText, SaysTheFileAtHandAndTheBytesOfTheirTotal) {
    const TransferTextCase& c = GetParam();
    EXPECT_EQ(TransferFileLine(c.view), c.fileLine);
    EXPECT_EQ(TransferBytesLine(c.view), c.bytesLine);
    EXPECT_EQ(TransferPercent(c.view), c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Views, TransferText,
    ::testing::Values(
        // A list still arriving: no file yet, the bar by bytes.
        TransferTextCase{{"t", "", 0, 0, 7'864'320, 15'728'640}, "", "7.5 MB of 15.0 MB", 50},
        // An upload's second file of five.
        TransferTextCase{
            {"t", "A1.TXT", 2, 5, 12'800, 40'960}, "File 2 of 5: A1.TXT", "12.5 KB of 40.0 KB", 31},
        // Files stored from a list of unknown length, the answer's length not said either:
        // the bar cannot tell and stays.
        TransferTextCase{{"t", "PRICES.DAT", 3, 0, 1, 0}, "File 3: PRICES.DAT", "1 byte", 0},
        // No total of bytes, a total of files: the bar by files.
        TransferTextCase{{"t", "B", 3, 4, 812, 0}, "File 3 of 4: B", "812 bytes", 50},
        // More sent than the body's length (a second round): never past the end.
        TransferTextCase{{"t", "", 0, 0, 2048, 1024}, "", "2.0 KB of 1.0 KB", 100}));

}  // namespace
}  // namespace trv::test
