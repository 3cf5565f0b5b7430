#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

class FileDecoderTest : public ::testing::Test {
  protected:
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()));
    }

    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
    std::unique_ptr<FileDecoderFactory> factory = MakeFileDecoderFactory(*files);
    std::unique_ptr<FileDecoder> decoder = factory->create();
};

TEST_F(FileDecoderTest, IgnoresLineBreaksAndBlanksAndReplacesAnOlderFile) {
    folder.write("PRICES.DAT", "old contents that are longer");
    // "Price list\0\xFF\n" with a line break and blanks inside
    decoder->decode("UHJp Y2Ug\r\nbGlz\tdAD/Cg==\r\n", folder.file("PRICES.DAT"));
    EXPECT_EQ(folder.read("PRICES.DAT"), std::string("Price list\0\xFF\n", 13));
    EXPECT_EQ(filesInFolder(), 1u) << "no temporary file stays";
}

TEST_F(FileDecoderTest, AnEmptyTextGivesAnEmptyFile) {
    decoder->decode("", folder.file("EMPTY.DAT"));
    EXPECT_EQ(folder.read("EMPTY.DAT"), "");
}

// A text decoded while it arrives, in pieces of any length, into a file of a batch.
std::string DecodedInPieces(FileSystem& files, FileDecoder& decoder, const std::string& encoded,
                            const std::string& path, std::size_t length) {
    auto batch = files.startDurableBatch();
    batch->startFile(path);
    auto stream = decoder.startDecoding(*batch, path);
    for (std::size_t at = 0; at < encoded.size(); at += length)
        stream->add(encoded.substr(at, length));
    stream->finish();
    batch->endFile(true);
    EXPECT_TRUE(batch->storeAll().empty());
    return files.readFile(path);
}

// The file a text arriving in pieces decodes to is the one the whole text decodes to, however
// the pieces cut its groups of four letters, its line breaks and its padding.
TEST_F(FileDecoderTest, ATextInPiecesDecodesAsTheWholeText) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 256);
    std::string encoded;
    {
        static constexpr char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
            if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
            if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
            encoded += kLetters[(group >> 18) & 63];
            encoded += kLetters[(group >> 12) & 63];
            encoded += at + 1 < bytes.size() ? kLetters[(group >> 6) & 63] : '=';
            encoded += at + 2 < bytes.size() ? kLetters[group & 63] : '=';
            if (at % 57 == 54) encoded += "\r\n";
        }
    }
    ASSERT_EQ(decoder->decodeBytes(encoded, "whole"), bytes);
    for (std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{77}, encoded.size()}) {
        EXPECT_EQ(DecodedInPieces(*files, *decoder, encoded, folder.file("A.BIN"), length), bytes)
            << "pieces of " << length;
    }
    EXPECT_EQ(filesInFolder(), 1u) << "no temporary file stays";
}

class BadBase64 : public FileDecoderTest, public ::testing::WithParamInterface<std::string> {};

// A text arriving in pieces is decoded as it comes: its bytes are written before its end.
TEST_F(FileDecoderTest, DecodesATextWhileItArrives) {
    class Noted final : public ByteSink {
      public:
        void write(std::string_view bytes) override { written.append(bytes); }
        std::string written;
    } into;
    auto stream = decoder->startDecoding(into, folder.file("A.BIN"));
    std::string text;
    for (int group = 0; group < 1750; ++group) text += group % 19 == 18 ? "UHJp\r\n" : "UHJp";
    for (std::size_t at = 0; at < text.size(); at += 7) stream->add(text.substr(at, 7));
    EXPECT_GE(into.written.size(), 5000u) << "the bytes wait for the text's end";
    stream->finish();
    std::string expected;
    for (int group = 0; group < 1750; ++group) expected += "Pri";
    EXPECT_EQ(into.written, expected);
}

TEST_P(BadBase64, IsRefusedAndLeavesTheOldFile) {
    folder.write("A.DAT", "old");
    try {
        decoder->decode(GetParam(), folder.file("A.DAT"));
        FAIL() << "decoded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), "FileDecoder");
        EXPECT_NE(failure.description().find("A.DAT"), std::string::npos);
    }
    EXPECT_EQ(folder.read("A.DAT"), "old");
    EXPECT_EQ(filesInFolder(), 1u);
}

// Arriving in pieces, the same texts are refused, and the batch stores nothing of them.
TEST_P(BadBase64, IsRefusedInPiecesToo) {
    for (std::size_t length : {std::size_t{1}, std::size_t{4}}) {
        try {
            DecodedInPieces(*files, *decoder, GetParam(), folder.file("A.DAT"), length);
            FAIL() << "decoded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.source(), "FileDecoder");
            EXPECT_NE(failure.description().find("A.DAT"), std::string::npos);
        }
        EXPECT_EQ(filesInFolder(), 0u) << "pieces of " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadBase64,
                         ::testing::Values("UHJp-Y2Ug", "UHJpY2U", "UH==Jp",
                                           "UHJpY2Ug=", "ÄÖÜ=", std::string("UHJp\0Y2Ug", 9)));

TEST_F(FileDecoderTest, AMissingFolderIsAFailure) {
    EXPECT_THROW(decoder->decode("QQ==", folder.file("no/such/A.DAT")), Failure);
}

}  // namespace
}  // namespace trv::test
