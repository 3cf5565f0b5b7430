#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "platform/Paths.h"

namespace trv::test {
namespace {

std::size_t EntriesIn(const TempFolder& folder) {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()));
}

TEST(DurableWrites, WriteEveryFileInOrderAndLeaveNoTemporaryFile) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    files->writeFilesDurably({{folder.file("A.ACK"), "first"},
                              {folder.file("B.ACK"), std::string("b\0\xFC", 3)},
                              {folder.file("A.ACK"), "second"}});
    EXPECT_EQ(folder.read("A.ACK"), "second");
    EXPECT_EQ(folder.read("B.ACK"), std::string("b\0\xFC", 3));
    EXPECT_EQ(EntriesIn(folder), 2u);
    files->writeFilesDurably({});
}

// The files before the one that fails are in place under their names, durably, before
// the failure is raised; nothing of the failed file or those after it remains.
TEST(DurableWrites, AFileThatCannotBeWrittenLeavesTheFilesBeforeItInPlace) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    for (const std::string& refused :
         {folder.file("missing/B.ACK"), folder.file(std::string(300, 'B'))}) {
        EXPECT_THROW(files->writeFilesDurably({{folder.file("A.ACK"), "new"},
                                               {folder.file("Z.ACK"), "z"},
                                               {refused, "b"},
                                               {folder.file("C.ACK"), "c"}}),
                     Failure)
            << refused;
        EXPECT_EQ(folder.read("A.ACK"), "new");
        EXPECT_EQ(folder.read("Z.ACK"), "z");
        EXPECT_FALSE(folder.exists("C.ACK"));
        EXPECT_EQ(EntriesIn(folder), 2u);
        folder.write("A.ACK", "old");
    }
}

// File by file: one whose temporary cannot be made (a missing folder) and one that cannot be
// renamed to its name (longer than the file system takes) are told in their places and take
// no other file with them.
TEST(DurableWrites, EachFileThatCannotBeStoredFailsAlone) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    const std::string tooLong = std::string(300, 'N');
    const std::vector<std::optional<Failure>> failures =
        files->writeEachFileDurably({{folder.file("A.ACK"), "new"},
                                     {folder.file("missing/B.ACK"), "b"},
                                     {folder.file(tooLong), "n"},
                                     {folder.file("C.ACK"), "c"}});
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    ASSERT_TRUE(failures[1]);
    EXPECT_NE(failures[1]->description().find("B.ACK"), std::string::npos)
        << failures[1]->description();
    ASSERT_TRUE(failures[2]);
    EXPECT_NE(failures[2]->description().find("NNNN"), std::string::npos)
        << failures[2]->description();
    EXPECT_FALSE(failures[3]);
    EXPECT_EQ(folder.read("A.ACK"), "new");
    EXPECT_EQ(folder.read("C.ACK"), "c");
    EXPECT_EQ(EntriesIn(folder), 2u) << "nothing of the files that failed stays";
}

// A batch's files are written while their bytes come, and appear under their names only when
// the batch is stored, in the order they were started; a dropped file, and every file of a
// batch that goes unstored, leave nothing behind.
TEST(DurableBatch, StoresTheKeptFilesInOrderAndLeavesNothingOfTheRest) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    {
        auto batch = files->startDurableBatch();
        batch->startFile(folder.file("A.ACK"));
        batch->write("fir");
        batch->write("st");
        batch->endFile(true);
        batch->startFile(folder.file("DROPPED.ACK"));
        batch->write("dropped");
        batch->endFile(false);
        batch->startFile(folder.file("B.ACK"));
        batch->write(std::string("b\0\xFC", 3));
        batch->endFile(true);
        batch->startFile(folder.file("A.ACK"));
        batch->write("second");
        batch->endFile(true);
        EXPECT_EQ(folder.read("A.ACK"), "old") << "nothing is in place before the store";
        EXPECT_TRUE(batch->storeAll().empty());
    }
    EXPECT_EQ(folder.read("A.ACK"), "second");
    EXPECT_EQ(folder.read("B.ACK"), std::string("b\0\xFC", 3));
    EXPECT_EQ(EntriesIn(folder), 2u);

    {
        auto batch = files->startDurableBatch();
        batch->startFile(folder.file("C.ACK"));
        batch->write("kept, never stored");
        batch->endFile(true);
        batch->startFile(folder.file("D.ACK"));
        batch->write("open when the batch goes");
    }
    EXPECT_EQ(EntriesIn(folder), 2u) << "an unstored batch leaves no file and no temporary";
}

// A kept file that cannot be put in place (here a name longer than the file system takes)
// takes no other file with it: the ones after it are stored too, and it is named.
TEST(DurableBatch, GoesOnPastAFileItCannotPutInPlace) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    auto batch = files->startDurableBatch();
    const std::string tooLong = folder.file(std::string(300, 'N'));
    for (const std::string& path : {folder.file("A.ACK"), tooLong, folder.file("C.ACK")}) {
        batch->startFile(path);
        batch->write("bytes of " + path.substr(path.size() - 5));
        batch->endFile(true);
    }
    const std::vector<DurableBatch::NotStored> notStored = batch->storeAll();
    ASSERT_EQ(notStored.size(), 1u);
    EXPECT_EQ(notStored[0].file, 1u);
    EXPECT_NE(notStored[0].why.description().find("NNNN"), std::string::npos)
        << notStored[0].why.description();
    EXPECT_EQ(folder.read("A.ACK"), "bytes of A.ACK");
    EXPECT_EQ(folder.read("C.ACK"), "bytes of C.ACK");
    EXPECT_EQ(EntriesIn(folder), 2u) << "nothing of the file that failed stays";
}

// What a kept file holds can be read back before the store, however it was written.
TEST(DurableBatch, AKeptFileIsReadBackAsItWasWritten) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    auto batch = files->startDurableBatch();
    const std::string large(300 * 1024, '\xFC');
    batch->startFile(folder.file("A.ACK"));
    batch->write("a");
    batch->endFile(true);
    batch->startFile(folder.file("DROPPED.ACK"));
    batch->endFile(false);
    batch->startFile(folder.file("B.ACK"));
    batch->write(std::string("b\0", 2));
    batch->write(large);
    batch->endFile(true);
    for (const auto& [file, bytes] :
         {std::pair<std::size_t, std::string>{0, "a"}, {1, std::string("b\0", 2) + large}}) {
        std::string read;
        batch->readKept(file, [&](std::string_view piece) { read.append(piece); });
        EXPECT_TRUE(read == bytes) << file;
    }
    EXPECT_TRUE(batch->storeAll().empty());
    EXPECT_EQ(folder.read("B.ACK").size(), large.size() + 2);
}

// A file of a batch is on disk while the batch is open, so that a batch of large files is
// never whole in memory: its bytes are in a temporary beside its target, before it ends and
// after, until the batch is stored.
TEST(DurableBatch, AFileIsOnDiskBesideItsTargetBeforeTheBatchIsStored) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    auto batch = files->startDurableBatch();
    const std::string large(1024 * 1024, 'x');
    auto onDisk = [&] {
        std::uintmax_t largest = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            largest = std::max(largest, entry.file_size());
        }
        return largest;
    };
    batch->startFile(folder.file("A.ACK"));
    batch->write(large);
    EXPECT_EQ(onDisk(), large.size()) << "while the file is written";
    batch->endFile(true);
    EXPECT_EQ(onDisk(), large.size()) << "once it is ended";
    EXPECT_FALSE(folder.exists("A.ACK"));
    EXPECT_TRUE(batch->storeAll().empty());
    EXPECT_EQ(folder.read("A.ACK"), large);
    EXPECT_EQ(EntriesIn(folder), 1u) << "the store leaves no temporary";
}

TEST(DurableBatch, AFileInAMissingFolderFailsNamingItsPath) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    auto batch = files->startDurableBatch();
    // A batch that writes as the bytes come fails at the start; one that holds them, at the
    // store.
    std::optional<Failure> failure;
    try {
        batch->startFile(folder.file("missing/B.ACK"));
        batch->endFile(true);
        const std::vector<DurableBatch::NotStored> notStored = batch->storeAll();
        if (!notStored.empty()) failure = notStored.front().why;
    } catch (const Failure& thrown) {
        failure = thrown;
    }
    ASSERT_TRUE(failure.has_value()) << "stored";
    EXPECT_NE(failure->description().find("B.ACK"), std::string::npos) << failure->description();
    EXPECT_EQ(EntriesIn(folder), 0u);
}

// The temporary name is short and fixed, so any name the file system takes can be stored.
TEST(DurableWrites, NamesUpToTheLongestTheFileSystemTakesAreStored) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    for (std::size_t length : {242u, 255u}) {
        const std::string name = std::string(length - 4, 'L') + ".ACK";
        if (kPathSeparator == '\\' && folder.file(name).size() >= 260) {
            GTEST_SKIP() << "Windows paths end at 260 characters";
        }
        files->writeFilesDurably({{folder.file(name), "batch"}});
        EXPECT_EQ(folder.read(name), "batch");
        files->writeFileDurably(folder.file(name), "single");
        EXPECT_EQ(folder.read(name), "single");
    }
    EXPECT_EQ(EntriesIn(folder), 2u);
}

// A killed run leaves its temporary files; the next store into that folder removes those
// older than its own run, and nothing else.
TEST(DurableWrites, TheFirstStoreIntoAFolderRemovesTheLeftoversOfAKilledRun) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    const auto now = std::filesystem::file_time_type::clock::now();
    auto writeAged = [&](const std::string& name, std::chrono::hours age) {
        folder.write(name, "partial");
        std::filesystem::last_write_time(folder.file(name), now - age);
    };
    writeAged(".trv-0123456789az.tmp", std::chrono::hours(1));   // a killed run's
    writeAged(".trv-abcdefghijkl.tmp", std::chrono::hours(-1));  // a run storing now
    writeAged("X.ACK.abcdefgh.part", std::chrono::hours(1));     // not ours
    writeAged(".trv-notours.tmp", std::chrono::hours(1));        // not ours either

    files->writeFilesDurably({{folder.file("A.ACK"), "a"}});

    EXPECT_FALSE(folder.exists(".trv-0123456789az.tmp"));
    EXPECT_TRUE(folder.exists(".trv-abcdefghijkl.tmp"));
    EXPECT_TRUE(folder.exists("X.ACK.abcdefgh.part"));
    EXPECT_TRUE(folder.exists(".trv-notours.tmp"));
    EXPECT_EQ(folder.read("A.ACK"), "a");
}

#ifdef _WIN32
// A run that is storing keeps a file of ours open in the folder (its marker): while it is
// open, a run that starts meanwhile removes none of the temporary files, however old.
TEST(DurableWrites, NoTemporaryFileIsRemovedWhileAnotherRunStoresIntoTheFolder) {
    TempFolder folder;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const std::string name : {".trv-0123456789az.tmp", ".trv-abcdefghijkl.tmp"}) {
        folder.write(name, "in flight");
        std::filesystem::last_write_time(folder.file(name), now - std::chrono::hours(1));
    }
    // Opened as a storing run opens its marker.
    HANDLE marker = CreateFileW(std::filesystem::path(folder.file(".trv-0123456789az.tmp")).c_str(),
                                GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    auto files = MakeFileSystem("Parcelon");
    files->writeFilesDurably({{folder.file("A.ACK"), "a"}});
    CloseHandle(marker);
    EXPECT_TRUE(folder.exists(".trv-0123456789az.tmp")) << "removed while a run held it";
    EXPECT_TRUE(folder.exists(".trv-abcdefghijkl.tmp")) << "removed while a run stored";

    // Once that run is over, the next store of this run removes them.
    files->writeFilesDurably({{folder.file("B.ACK"), "b"}});
    EXPECT_EQ(EntriesIn(folder), 2u);
}
#endif

}  // namespace
}  // namespace trv::test
