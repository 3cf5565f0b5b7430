#include "common/TextFiles.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

class TextFilesTest : public ::testing::Test {
  protected:
    TempFolder folder;
    FakePlatform fakes;
    TextFiles files{fakes.platform, "Parcelon"};
};

TEST_F(TextFilesTest, AddBackslashEndsAFolderWithOneSeparator) {
    const std::string separator(kDriveRoot);
    EXPECT_EQ(TextFiles::AddBackslash(""), separator);
    EXPECT_EQ(TextFiles::AddBackslash(separator + "acks"), separator + "acks" + separator);
    EXPECT_EQ(TextFiles::AddBackslash(separator + "acks" + separator),
              separator + "acks" + separator);
}

TEST_F(TextFilesTest, ReadTextFileJoinsLinesWithoutTerminators) {
    struct Case {
        std::string bytes;
        std::string separator;
        std::string joined;
    };
    const Case cases[] = {
        {"", "\r\n", ""},
        {"a\r\nb\r\nc", "\r\n", "a\r\nb\r\nc"},
        {"a\r\nb\r\nc\r\n", "\r\n", "a\r\nb\r\nc"},
        {"a\r\n\r\n", "\r\n", "a\r\n"},
        {"\r\n", "\r\n", ""},
        {"a\r\nb\nc\r", "\r\n", "a\r\nb\r\nc\r"},
        {"\na\r\n", "\r\n", "\r\na"},
        {"a\nb\n", "*", "a*b"},
        {"one", "*", "one"},
        {"\r\n\r\n", "*", "*"},
        {"caf\xE9\r\n", "\r\n", "caf\xC3\xA9"},  // windows-1252 read as UTF-8
    };
    for (const Case& c : cases) {
        folder.write("f.txt", c.bytes);
        EXPECT_EQ(files.ReadTextFile(folder.file("f.txt"), c.separator), c.joined) << c.bytes;
    }
}

TEST_F(TextFilesTest, TextFilesAreWrittenInTheCodePageAndReplacedWhole) {
    folder.write("f.txt", "a much longer old content");
    files.WriteTextFile(folder.file("f.txt"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(folder.read("f.txt"), "gr\xFC\xDF");
}

TEST_F(TextFilesTest, MissingFilesAreFailuresThatReachTheCaller) {
    try {
        files.ReadTextFile(folder.file("missing"), "*");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 53);
    }
    EXPECT_THROW(files.RemoveFile(folder.file("missing")), Failure);
}

TEST_F(TextFilesTest, RemoveFileDeletesReadOnlyFiles) {
    folder.write("ro", "x");
    std::filesystem::permissions(folder.file("ro"), std::filesystem::perms::owner_read);
    files.RemoveFile(folder.file("ro"));
    EXPECT_FALSE(folder.exists("ro"));
}

TEST_F(TextFilesTest, GetLongPathChecksEveryComponent) {
    std::filesystem::create_directories(folder.file("a/b"));
    folder.write("a/b/file.ini", "");
    EXPECT_EQ(files.GetLongPath(""), "");
    if constexpr (kPathSeparator == '/') {
        EXPECT_EQ(files.GetLongPath("/"), "/");
    } else {
        EXPECT_EQ(files.GetLongPath("C:\\"), "C:");
    }
    EXPECT_EQ(files.GetLongPath(folder.file("a/b/")), folder.file("a/b"));
    EXPECT_EQ(files.GetLongPath(folder.file("a/b/file.ini")), folder.file("a/b/file.ini"));
    EXPECT_EQ(files.GetLongPath(folder.file("a/missing/file.ini")), "");
    EXPECT_EQ(files.GetLongPath(folder.file("a/b/missing.ini")), "");
}

TEST_F(TextFilesTest, GetLongPathOverflowsBeyondPosition32767) {
    std::string deep = "/" + std::string(32800, 'x') + "/y";
    EXPECT_THROW(files.GetLongPath(deep), Failure);
}

}  // namespace
}  // namespace trv::test
