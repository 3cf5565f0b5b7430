/*
 * Runs the file system implementation against real files in a temporary folder, covering content,
 * attributes, listing and failures. Tests prepare and inspect files through the folder helper, so
 * the operation under test is not also its own witness. Failures arrive as exceptions, which
 * failureNumber turns into a number that can be compared. Comparing the sorted folder listing also
 * exposes leftover files, which relies on the folder starting out empty.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <filesystem>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
namespace {

namespace fs = std::filesystem;

class NativeFileSystem : public ::testing::Test {
  protected:
    // Returns 0 when the action throws nothing, so a test expecting a failure compares with a
    // specific number or with "not 0". Only Failure is caught; another exception type fails the
    // test. The source must be the name given to MakeFileSystem below.
    std::int32_t failureNumber(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.source(), "Parcelon");
            return failure.number();
        }
        return 0;
    }
    // Clears the write permission for owner, group and others together, leaving the remaining
    // permissions alone.
    void makeReadOnly(const std::string& name) {
        fs::permissions(folder.file(name),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const DirectoryEntry& entry : files->listFolder(folder.path())) {
            out.push_back(entry.name);
        }
        // Sorted so that the comparisons do not depend on the order in which the system lists
        // entries.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
};

TEST_F(NativeFileSystem, WritesAppendsAndReadsBytesUnchanged) {
    // The length is given because the text holds a zero byte; without it the string would end
    // after the c, at 6 bytes instead of 8. The lone LF and the CRLF would reveal any line ending
    // translation.
    const std::string bytes("a\r\nb\nc\0\xFF", 8);
    files->writeFile(folder.file("f.txt"), bytes);
    files->appendFile(folder.file("f.txt"), "\r\n");
    // Appending to a file that does not exist creates it.
    files->appendFile(folder.file("new.txt"), "x");
    EXPECT_EQ(files->readFile(folder.file("f.txt")), bytes + "\r\n");
    EXPECT_EQ(files->readFile(folder.file("new.txt")), "x");
    // Shorter than the 10 bytes already there, so a write that failed to truncate would leave a
    // tail behind.
    files->writeFile(folder.file("f.txt"), "short");
    EXPECT_EQ(folder.read("f.txt"), "short") << "a write replaces the whole content";
}

TEST_F(NativeFileSystem, ADurableWriteReplacesTheFileAndLeavesNothingBeside) {
    folder.write("ack.txt", "old content that is longer");
    files->writeFileDurably(folder.file("ack.txt"), "new");
    files->writeFileDurably(folder.file("fresh.txt"), "");
    EXPECT_EQ(folder.read("ack.txt"), "new");
    // Exactly the two targets may remain, so any helper file used during the write must be gone.
    // The second one also shows that empty content still creates a file.
    EXPECT_EQ(names(), (std::vector<std::string>{"ack.txt", "fresh.txt"}));
}

TEST_F(NativeFileSystem, RemovesReadOnlyFilesAndReportsMissingOnes) {
    folder.write("ro.txt", "x");
    makeReadOnly("ro.txt");
    files->removeFile(folder.file("ro.txt"));
    EXPECT_FALSE(folder.exists("ro.txt"));
    // The file was removed just above, so a second removal has to report it as missing.
    EXPECT_EQ(failureNumber([&] { files->removeFile(folder.file("ro.txt")); }),
              error::kFileNotFound);
    EXPECT_EQ(failureNumber([&] { files->readFile(folder.file("none.txt")); }),
              error::kFileNotFound);
}

TEST_F(NativeFileSystem, ListsAndFindsEntriesWithTheirAttributes) {
    folder.write("Order One.TXT", "1");
    files->createFolder(folder.file("Sub"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Order One.TXT", "Sub"}));

    auto file = files->findEntry(folder.file("Order One.TXT"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "Order One.TXT");
    EXPECT_EQ(file->attributes & attribute::kDirectory, 0u);
    auto sub = files->findEntry(folder.file("Sub"));
    ASSERT_TRUE(sub);
    EXPECT_NE(sub->attributes & attribute::kDirectory, 0u);
    EXPECT_FALSE(files->findEntry(folder.file("missing")));
    // An empty path gives no entry and does not throw.
    EXPECT_FALSE(files->findEntry(""));
    EXPECT_TRUE(files->exists(folder.file("Sub")));
    EXPECT_FALSE(files->exists(folder.file("missing")));
    EXPECT_NE(failureNumber([&] { files->listFolder(folder.file("missing")); }), 0);
    // Creating a folder that already exists is a failure, not a silent success.
    EXPECT_NE(failureNumber([&] { files->createFolder(folder.file("Sub")); }), 0);
}

TEST_F(NativeFileSystem, CopiesOverReadOnlyTargetsOnceTheirAttributesAreCleared) {
    folder.write("from.ocx", "new");
    folder.write("to.ocx", "old");
    makeReadOnly("to.ocx");
    auto target = files->findEntry(folder.file("to.ocx"));
    ASSERT_TRUE(target);
    EXPECT_NE(target->attributes & attribute::kReadOnly, 0u);
    // The order matters: the read-only attribute is confirmed first, then cleared, and only then
    // is the target overwritten.
    files->clearAttributes(folder.file("to.ocx"));
    EXPECT_EQ(files->findEntry(folder.file("to.ocx"))->attributes & attribute::kReadOnly, 0u);
    files->copyFile(folder.file("from.ocx"), folder.file("to.ocx"));
    EXPECT_EQ(folder.read("to.ocx"), "new");
    try {
        files->copyFile(folder.file("none.ocx"), folder.file("to.ocx"));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kFileNotFound);
        EXPECT_NE(failure.description().find("none.ocx"), std::string::npos)
            << "the missing source is named";
    }
}

#ifndef _WIN32
// The process's file-size limit stands in for a full disk: the copy's writes stop part-way,
// as they would when the space runs out.
TEST_F(NativeFileSystem, ACopyThatFailsHalfWayLeavesTheTargetAsItWas) {
    // At 200000 bytes the source is four times the limit set below, so the copy cannot finish. The
    // target's 3 bytes make any partial overwrite visible.
    folder.write("from.ocx", std::string(200000, 'n'));
    folder.write("to.ocx", "old");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 50000;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the copy can report, so it has to be set before the limit.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::int32_t number =
        failureNumber([&] { files->copyFile(folder.file("from.ocx"), folder.file("to.ocx")); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back only after the limit is restored, so no write can meet the low limit with the
    // default handler active.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(number, 0);
    const std::string target = folder.read("to.ocx");
    // Compared as a condition so that a mismatch prints the size and not many thousands of
    // characters.
    EXPECT_TRUE(target == "old") << "the target holds " << target.size() << " bytes";
    EXPECT_EQ(names(), (std::vector<std::string>{"from.ocx", "to.ocx"})) << "nothing beside it";
}
#endif

}  // namespace
}  // namespace trv::test
