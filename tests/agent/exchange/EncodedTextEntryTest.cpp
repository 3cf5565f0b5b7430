#include "exchange/EncodedTextEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trv::test {
using namespace trv::agent;
namespace {

// The text as the decoder hands it on: in pieces of `length` bytes.
std::string EntryOfPieces(const std::string& text, std::size_t length) {
    EncodedTextEntry entry;
    for (std::size_t at = 0; at < text.size(); at += length) entry.add(text.substr(at, length));
    return entry.entry();
}

// A file's text as the server sends it: base64 lines of 76 letters, broken by `lineBreak`.
std::string EncodedLines(std::size_t lines, const std::string& lineBreak) {
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t letter = 0; letter < 76; ++letter)
            text += static_cast<char>('A' + (line + letter) % 26);
        text += lineBreak;
    }
    return text;
}

struct EntryCase {
    const char* what;
    std::string text;
    std::string entry;
};

// The entry holds the text's start, with the line breaks the file's text gets (a text without
// a CR has every LF made CR LF), and its length after that; a short text stands whole. However
// the text is cut into pieces, even between a CR and its LF or inside a character, the entry is
// the same, and it ends its line.
TEST(EncodedTextEntry, HoldsTheStartAndTheLengthWhateverThePieces) {
    const std::string lfLines = EncodedLines(100, "\n");
    const std::string crLfLines = EncodedLines(100, "\r\n");
    // A text with a CR anywhere keeps its bare LFs, the one at its start too.
    const std::string lateCr = "AAAA\nBBBB" + std::string(200, 'C') + "\r\nDDDD";
    const std::string umlauts = std::string(kEncodedStartCharacters - 1, 'x') + "\xC3\xBC\xC3\xBC";
    const EntryCase cases[] = {
        {"short, bare LF", "SGVs\nbG8=", "Encoded: SGVs\r\nbG8=\r\n"},
        {"short, CR LF", "SGVs\r\nbG8=", "Encoded: SGVs\r\nbG8=\r\n"},
        {"empty", "", "Encoded: \r\n"},
        {"lines of LF", lfLines,
         "Encoded: " + crLfLines.substr(0, kEncodedStartCharacters) + "... (" +
             std::to_string(crLfLines.size()) + " characters)\r\n"},
        {"lines of CR LF", crLfLines,
         "Encoded: " + crLfLines.substr(0, kEncodedStartCharacters) + "... (" +
             std::to_string(crLfLines.size()) + " characters)\r\n"},
        {"a CR after the start", lateCr,
         "Encoded: " + lateCr.substr(0, kEncodedStartCharacters) + "... (" +
             std::to_string(lateCr.size()) + " characters)\r\n"},
        {"characters of two bytes at the cut", umlauts,
         "Encoded: " + umlauts.substr(0, kEncodedStartCharacters + 1) + "... (" +
             std::to_string(kEncodedStartCharacters + 1) + " characters)\r\n"},
    };
    for (const EntryCase& one : cases) {
        for (std::size_t length :
             {std::size_t{1}, std::size_t{3}, std::size_t{77}, std::size_t{65536}}) {
            EXPECT_EQ(EntryOfPieces(one.text, length), one.entry)
                << one.what << ", pieces of " << length;
        }
    }
}

// One hundred KB of text leaves a line of about a hundred characters, not the text itself.
TEST(EncodedTextEntry, StaysShortForALargeFile) {
    const std::string text = EncodedLines(1400, "\n");
    EXPECT_LT(EntryOfPieces(text, 16384).size(), 128u);
}

}  // namespace
}  // namespace trv::test
