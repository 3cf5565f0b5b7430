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

class BadBase64 : public FileDecoderTest, public ::testing::WithParamInterface<std::string> {};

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

INSTANTIATE_TEST_SUITE_P(Texts, BadBase64,
                         ::testing::Values("UHJp-Y2Ug", "UHJpY2U", "UH==Jp",
                                           "UHJpY2Ug=", "ÄÖÜ=", std::string("UHJp\0Y2Ug", 9)));

TEST_F(FileDecoderTest, AMissingFolderIsAFailure) {
    EXPECT_THROW(decoder->decode("QQ==", folder.file("no/such/A.DAT")), Failure);
}

}  // namespace
}  // namespace trv::test
