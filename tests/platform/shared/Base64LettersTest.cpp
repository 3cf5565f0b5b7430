/*
 * Checks that Base64Letters hands out encoded text without its blanks and refuses malformed text,
 * with the same result for different slice lengths. Gathered drains next() until it returns an
 * empty slice and only then calls checkComplete(), turning a Failure into its description so that
 * one table can hold both outcomes.
 */
#include "shared/Base64Letters.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Failure.h"

namespace trv::test {
namespace {

// Every letter of the text in slices of `sliceLength`, checked complete at the end; the
// failure's description, or the letters.
std::string Gathered(const std::string& encoded, std::size_t sliceLength) {
    const std::string destination = "C:\\acks\\a.txt";
    try {
        Base64Letters letters(encoded, destination);
        std::string all;
        for (std::string_view slice = letters.next(sliceLength); !slice.empty();
             slice = letters.next(sliceLength)) {
            EXPECT_LE(slice.size(), sliceLength);
            all += slice;
        }
        letters.checkComplete();
        return all;
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kInvalidProcedureCall);
        EXPECT_EQ(failure.source(), "FileDecoder");
        return failure.description();
    }
}

TEST(Base64Letters, DropsBlanksAndRefusesWhatIsNotBase64WhateverTheSlices) {
    const std::string bad = "The encoded text for C:\\acks\\a.txt is not base64: ";
    struct Case {
        std::string encoded;
        std::string result;
    };
    // Positions count from 1 in the original text, blanks included: in "QUJD\r\nRE-G" the line
    // break takes 5 and 6, so the dash is at 9. A letter after padding is unexpected, as in
    // "QU=D".
    const Case cases[] = {
        {"", ""},
        {"QUJD\r\nREVG", "QUJDREVG"},
        {" Q U\tJ D ", "QUJD"},
        {"QQ==", "QQ=="},
        {"QUI=\r\n", "QUI="},
        {"QUJ", bad + "the text is truncated"},
        {"Q===", bad + "the text is truncated"},
        {"QU=D", bad + "unexpected character at position 4"},
        {"QUJD\r\nRE-G", bad + "unexpected character at position 9"},
        {"QUJD.", bad + "unexpected character at position 5"},
    };
    for (const Case& c : cases) {
        // Slices of 3 cut across the groups of four letters, and 1 << 20 takes each text whole.
        for (std::size_t slice : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            EXPECT_EQ(Gathered(c.encoded, slice), c.result)
                << c.encoded << " in slices of " << slice;
        }
    }
}

}  // namespace
}  // namespace trv::test
