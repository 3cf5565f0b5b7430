/*
 * Exercises the text-file, path, waiting and OS-version helpers against a real temporary folder
 * and faked platform services. The fixture hands the fake platform to Helpers, so a test sets up a
 * fake or writes a file, calls the helper, and then checks the result or reads the fake back.
 * googletest builds a new fixture for each test, so files, clock and call counts do not carry over
 * from one to the next.
 */
#include "common/Helpers.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

class HelpersTest : public ::testing::Test {
  protected:
    TempFolder folder;
    FakePlatform fakes;
    Helpers helpers{fakes.platform, "Parcelon"};
};

TEST_F(HelpersTest, AddBackslashEndsAFolderWithOneSeparator) {
    const std::string separator(kDriveRoot);
    // An empty folder name becomes the separator alone; it does not stay empty.
    EXPECT_EQ(Helpers::AddBackslash(""), separator);
    EXPECT_EQ(Helpers::AddBackslash(separator + "acks"), separator + "acks" + separator);
    EXPECT_EQ(Helpers::AddBackslash(separator + "acks" + separator),
              separator + "acks" + separator);
}

TEST_F(HelpersTest, ReadTextFileJoinsLinesWithoutTerminators) {
    struct Case {
        std::string bytes;
        std::string separator;
        std::string joined;
    };
    // CR LF and a bare LF both end a line, while a lone CR stays in the text. The last terminator
    // adds no separator: "a\r\n\r\n" is the line "a" and an empty line, joined as "a\r\n".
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
        EXPECT_EQ(helpers.ReadTextFile(folder.file("f.txt"), c.separator), c.joined) << c.bytes;
    }
}

TEST_F(HelpersTest, TextFilesAreWrittenInTheCodePageAndReplacedWhole) {
    // The old text has 25 bytes and the new one 4, so writing over it without truncating would
    // leave a tail that the comparison catches.
    folder.write("f.txt", "a much longer old content");
    helpers.WriteTextFile(folder.file("f.txt"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(folder.read("f.txt"), "gr\xFC\xDF");
}

TEST_F(HelpersTest, MissingFilesAreFailuresThatReachTheCaller) {
    try {
        helpers.ReadTextFile(folder.file("missing"), "*");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 53);
    }
    EXPECT_THROW(helpers.RemoveFile(folder.file("missing")), Failure);
}

TEST_F(HelpersTest, RemoveFileDeletesReadOnlyFiles) {
    folder.write("ro", "x");
    std::filesystem::permissions(folder.file("ro"), std::filesystem::perms::owner_read);
    helpers.RemoveFile(folder.file("ro"));
    EXPECT_FALSE(folder.exists("ro"));
}

TEST_F(HelpersTest, GetLongPathChecksEveryComponent) {
    std::filesystem::create_directories(folder.file("a/b"));
    folder.write("a/b/file.ini", "");
    EXPECT_EQ(helpers.GetLongPath(""), "");
    // A trailing separator is dropped, so a drive root loses its backslash, but "/" stays because
    // nothing would be left of it.
    if constexpr (kPathSeparator == '/') {
        EXPECT_EQ(helpers.GetLongPath("/"), "/");
    } else {
        EXPECT_EQ(helpers.GetLongPath("C:\\"), "C:");
    }
    EXPECT_EQ(helpers.GetLongPath(folder.file("a/b/")), folder.file("a/b"));
    EXPECT_EQ(helpers.GetLongPath(folder.file("a/b/file.ini")), folder.file("a/b/file.ini"));
    EXPECT_EQ(helpers.GetLongPath(folder.file("a/missing/file.ini")), "");
    EXPECT_EQ(helpers.GetLongPath(folder.file("a/b/missing.ini")), "");
}

TEST_F(HelpersTest, GetLongPathOverflowsBeyondPosition32767) {
    // The separator before "y" comes after 32801 characters, beyond the limit. That must throw,
    // not return the empty text that stands for a missing component.
    std::string deep = "/" + std::string(32800, 'x') + "/y";
    EXPECT_THROW(helpers.GetLongPath(deep), Failure);
}

TEST_F(HelpersTest, PauseWaitsOnTheMonotonicClockWhileProcessingEvents) {
    auto start = fakes.clock.now();
    helpers.Pause(1.0f);
    EXPECT_GE(fakes.clock.now() - start, std::chrono::seconds(1));
    EXPECT_LT(fakes.clock.now() - start, std::chrono::milliseconds(1100));

    int before = fakes.windows.processEventsCalls;
    helpers.Pause(0.0f);
    helpers.Pause(-2.0f);
    EXPECT_EQ(fakes.windows.processEventsCalls, before + 2) << "one pass each";
}

TEST_F(HelpersTest, PauseRunsTimerEventsAndStopsWhenAHandlerEndsTheProgram) {
    int ticks = 0;
    fakes.windows.openMainWindow();
    fakes.windows.setTimer(100, [&] {
        if (++ticks == 3) fakes.windows.endProgram(1);
    });
    EXPECT_THROW(helpers.Pause(10.0f), ProgramEnd);
    // Exactly three ticks show that no further timer event ran once the handler had ended the
    // program.
    EXPECT_EQ(ticks, 3);
}

TEST_F(HelpersTest, WaitForProcessWaitsUntilTheProcessHasEnded) {
    fakes.processes.activePolls = 5;
    EXPECT_EQ(helpers.WaitForProcess(1234), 0);
    EXPECT_EQ(fakes.processes.activePolls, 0);
}

TEST_F(HelpersTest, OsVersionCodes) {
    struct Case {
        std::optional<OsVersion> version;
        OSVersionCode code;
    };
    // With 1 and 4 in front, the third number decides: 0 gives code 1, 10 gives 2, and 90 gives 0.
    // Unlisted versions and a missing version also give 0, not a failure.
    const Case cases[] = {
        {OsVersion{1, 4, 0}, 1},  {OsVersion{1, 4, 10}, 2}, {OsVersion{1, 4, 90}, 0},
        {OsVersion{2, 3, 51}, 3}, {OsVersion{2, 4, 0}, 4},  {OsVersion{2, 5, 1}, 5},
        {OsVersion{2, 6, 1}, 0},  {OsVersion{0, 0, 0}, 0},  {std::nullopt, 0},
    };
    for (const Case& c : cases) {
        fakes.system.version = c.version;
        EXPECT_EQ(helpers.GetOSVersionCode(), c.code);
    }
}

}  // namespace
}  // namespace trv::test
