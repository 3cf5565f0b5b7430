#include "exchange/ReceivedBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "FaultInjection.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

// A list of files as the server sends one: each record a name and the file's text, written
// in two pieces as the record arrives, into a folder of its own.
struct BatchCase {
    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    std::vector<std::pair<std::string, std::string>> records;

    explicit BatchCase(std::vector<std::pair<std::string, std::string>> list)
        : records(std::move(list)) {}

    // Adds the records to `batch`; a name "bad" cannot be a file.
    void add(ReceivedBatch& batch) const {
        for (const auto& [name, text] : records) {
            if (name == "bad") {
                batch.refuse(name, Failure(error::kBadFileName, "Parcelon", "Bad file name"));
                continue;
            }
            batch.startFile(name, name);
            batch.sink().write(text.substr(0, 1));
            batch.sink().write(text.substr(std::min<std::size_t>(1, text.size())));
            batch.keepFile("about " + name + "\r\n");
        }
    }

    // Adds the records and stores them; the names confirmed, nothing when no confirm came.
    std::optional<std::string> store(ReceivedBatch::Outcome& outcome,
                                     WaitingFileRule rule = WaitingFileRule::Keep,
                                     FileSystem* through = nullptr) {
        ReceivedBatch batch(through ? *through : *files, *digests, folder.path(), rule);
        add(batch);
        std::optional<std::string> confirmed;
        outcome = batch.storeThenConfirm([&](const std::string& names) { confirmed = names; });
        return confirmed;
    }

    Names filesInFolder() const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

using List = std::vector<std::pair<std::string, std::string>>;

Names RefusedNames(const ReceivedBatch::Outcome& outcome) {
    Names names;
    for (const auto& refusal : outcome.refused) names.push_back(refusal.serverName);
    return names;
}

TEST(ReceivedBatch, ConfirmsEveryNameOnlyOnceEveryFileIsInPlace) {
    BatchCase batchCase(List{{"A.ACK", "a"}, {"B.ACK", "b"}});
    ReceivedBatch batch(*batchCase.files, *batchCase.digests, batchCase.folder.path(),
                        WaitingFileRule::Keep);
    batchCase.add(batch);
    EXPECT_FALSE(batchCase.folder.exists("A.ACK")) << "stored before the batch is complete";

    std::optional<std::string> confirmed;
    const auto outcome = batch.storeThenConfirm([&](const std::string& names) {
        EXPECT_EQ(batchCase.folder.read("A.ACK"), "a");
        EXPECT_EQ(batchCase.folder.read("B.ACK"), "b");
        confirmed = names;
    });
    EXPECT_EQ(outcome.files, 2u);
    EXPECT_EQ(outcome.summaries, "about A.ACK\r\nabout B.ACK\r\n");
    EXPECT_EQ(confirmed, "A.ACK\r\nB.ACK\r\n");
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_TRUE(outcome.renamed.empty());
}

// Names that are one file on Windows (letter case, dots and blanks at the end) are kept apart
// everywhere: each file lands under a name of its own and every record is confirmed.
TEST(ReceivedBatch, NamesThatClashInOneListAreStoredUnderNamesOfTheirOwn) {
    BatchCase batchCase(List{{"PRICES.DAT", "store A"},
                             {"prices.dat", "store B"},
                             {"Prices.Dat.", "store C"},
                             {"README", "one"},
                             {"readme", "two"}});
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome),
              "PRICES.DAT\r\nprices.dat\r\nPrices.Dat.\r\nREADME\r\nreadme\r\n");
    EXPECT_EQ(outcome.files, 5u);
    EXPECT_EQ(batchCase.filesInFolder(),
              (Names{"PRICES.DAT", "Prices (3).Dat", "README", "prices (2).dat", "readme (2)"}));
    EXPECT_EQ(batchCase.folder.read("PRICES.DAT"), "store A");
    EXPECT_EQ(batchCase.folder.read("prices (2).dat"), "store B");
    EXPECT_EQ(batchCase.folder.read("readme (2)"), "two");
    ASSERT_EQ(outcome.renamed.size(), 3u);
    EXPECT_EQ(outcome.renamed[0].serverName, "prices.dat");
    EXPECT_EQ(outcome.renamed[0].storedAs, "prices (2).dat");
}

// The same file listed twice is one file; both entries are confirmed.
TEST(ReceivedBatch, TheSameFileListedTwiceIsStoredOnceAndConfirmedTwice) {
    BatchCase batchCase(List{{"A.ACK", "same"}, {"a.ack", "same"}});
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\na.ack\r\n");
    EXPECT_EQ(outcome.files, 1u);
    EXPECT_EQ(outcome.summaries, "about A.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), Names{"A.ACK"});
}

TEST(ReceivedBatch, AWaitingFileIsKeptAndTheNewOneStoredBesideIt) {
    BatchCase batchCase(List{{"ORDER77.ACK", "correction"}, {"SAME.ACK", "as before"}});
    batchCase.folder.write("order77.ack", "unprocessed");
    batchCase.folder.write("ORDER77 (2).ACK", "older copy");
    batchCase.folder.write("SAME.ACK", "as before");
    std::filesystem::permissions(batchCase.folder.file("order77.ack"),
                                 std::filesystem::perms::owner_read);

    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "ORDER77.ACK\r\nSAME.ACK\r\n");

    EXPECT_EQ(batchCase.folder.read("order77.ack"), "unprocessed");
    EXPECT_EQ(batchCase.folder.read("ORDER77 (2).ACK"), "older copy");
    EXPECT_EQ(batchCase.folder.read("ORDER77 (3).ACK"), "correction");
    // A file that came before and whose confirmation was lost is the waiting file itself.
    EXPECT_EQ(batchCase.filesInFolder(),
              (Names{"ORDER77 (2).ACK", "ORDER77 (3).ACK", "SAME.ACK", "order77.ack"}));
    EXPECT_EQ(outcome.files, 1u) << "one new file";
    ASSERT_EQ(outcome.renamed.size(), 1u);
    EXPECT_EQ(outcome.renamed[0].why, "a file of that name waits in the folder");
}

TEST(ReceivedBatch, AFolderWhoseRuleIsReplaceReplacesTheWaitingFile) {
    BatchCase batchCase(List{{"PRICES.DAT", "new prices"}});
    batchCase.folder.write("prices.dat", "old prices");
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome, WaitingFileRule::Replace), "PRICES.DAT\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), Names{"prices.dat"}) << "one file of that name";
    EXPECT_EQ(batchCase.folder.read("prices.dat"), "new prices");
    EXPECT_TRUE(outcome.renamed.empty());
}

TEST(ReceivedBatch, ARecordThatCannotBeAFileIsRefusedAloneAndTheOthersConfirmed) {
    BatchCase batchCase(List{{"A.ACK", "a"}, {"bad", "x"}, {"C.ACK", "c"}});
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\nC.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"}));
    EXPECT_EQ(RefusedNames(outcome), Names{"bad"});
    EXPECT_EQ(outcome.refused[0].why.number(), error::kBadFileName);
}

// A disk that fills up part-way: the file that did not fit is refused, the others are
// stored and confirmed.
TEST(ReceivedBatch, AFileTheDiskRefusesIsRefusedAloneAndTheOthersConfirmed) {
    BatchCase batchCase(List{{"A.ACK", "a"}, {"B.ACK", "b"}, {"C.ACK", "c"}});
    FaultPlan plan;
    plan.failCall(2);
    FaultyFileSystem failing(*batchCase.files, "Parcelon", FileFault::DiskFull, plan);
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome, WaitingFileRule::Keep, &failing), "A.ACK\r\nC.ACK\r\n");
    EXPECT_TRUE(plan.hit());
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"}));
    EXPECT_EQ(RefusedNames(outcome), Names{"B.ACK"});
    EXPECT_EQ(outcome.refused[0].why.number(), error::kDiskFull);
    EXPECT_EQ(outcome.files, 2u);
}

// The batched store of the system's own file system goes on past a file it cannot write.
TEST(ReceivedBatch, TheSystemsStoreGoesOnPastAFileItCannotWrite) {
    BatchCase batchCase(List{{"A.ACK", "a"}, {std::string(300, 'N'), "too long"}, {"C.ACK", "c"}});
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\nC.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"})) << "no temporary file stays";
    EXPECT_EQ(RefusedNames(outcome), Names{std::string(300, 'N')});
}

TEST(ReceivedBatch, AFolderThatCannotBeReadStoresAndConfirmsNothing) {
    BatchCase batchCase(List{{"A.ACK", "a"}});
    ReceivedBatch batch(*batchCase.files, *batchCase.digests, batchCase.folder.file("missing"),
                        WaitingFileRule::Keep);
    batchCase.add(batch);
    bool confirmed = false;
    EXPECT_THROW(batch.storeThenConfirm([&](const std::string&) { confirmed = true; }), Failure);
    EXPECT_FALSE(confirmed);
}

// The same bytes are the same file whatever its size, compared on the disk: a large file
// listed twice is stored once, and one that differs only in its last byte is another file.
TEST(ReceivedBatch, LargeFilesAreComparedByTheirBytes) {
    const std::string large(3 << 20, 'x');
    std::string changed = large;
    changed.back() = 'y';
    BatchCase batchCase(List{{"BIG.BIN", large}, {"big.bin", large}, {"Big.Bin", changed}});
    batchCase.folder.write("WAIT.BIN", large);
    batchCase.records.push_back({"WAIT.BIN", large});
    batchCase.records.push_back({"wait.bin", changed});
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome),
              "BIG.BIN\r\nbig.bin\r\nBig.Bin\r\nWAIT.BIN\r\nwait.bin\r\n");
    EXPECT_EQ(batchCase.filesInFolder(),
              (Names{"BIG.BIN", "Big (2).Bin", "WAIT.BIN", "wait (2).bin"}));
    EXPECT_TRUE(batchCase.folder.read("Big (2).Bin") == changed);
    EXPECT_TRUE(batchCase.folder.read("wait (2).bin") == changed);
    EXPECT_EQ(outcome.files, 3u);
    EXPECT_EQ(outcome.summaries, "about BIG.BIN\r\nabout Big.Bin\r\nabout wait.bin\r\n");
}

// A record refused while its file is written takes only that file: what was written of it
// goes, and the files before and after it are stored.
TEST(ReceivedBatch, ARecordRefusedWhileItsFileIsWrittenLeavesNothingOfIt) {
    BatchCase batchCase(List{});
    ReceivedBatch batch(*batchCase.files, *batchCase.digests, batchCase.folder.path(),
                        WaitingFileRule::Keep);
    batch.startFile("A.ACK", "A.ACK");
    batch.sink().write("a");
    batch.keepFile("");
    batch.startFile("B.ACK", "B.ACK");
    batch.sink().write("half of b");
    batch.refuse("B.ACK", Failure(error::kBadFileName, "FileDecoder", "cannot be decoded"));
    batch.startFile("C.ACK", "C.ACK");
    batch.sink().write("c");
    batch.keepFile("");
    std::optional<std::string> confirmed;
    const auto outcome =
        batch.storeThenConfirm([&](const std::string& names) { confirmed = names; });
    EXPECT_EQ(confirmed, "A.ACK\r\nC.ACK\r\n");
    EXPECT_EQ(RefusedNames(outcome), Names{"B.ACK"});
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"}));
}

// An answer that proves no list is never stored: its batch leaves no file and no temporary.
TEST(ReceivedBatch, ABatchNeverStoredLeavesNothing) {
    BatchCase batchCase(List{{"A.ACK", "a1"}});
    {
        ReceivedBatch batch(*batchCase.files, *batchCase.digests, batchCase.folder.path(),
                            WaitingFileRule::Keep);
        batchCase.add(batch);
        batch.startFile("B.ACK", "B.ACK");
        batch.sink().write("open");
    }
    EXPECT_EQ(batchCase.filesInFolder(), Names{});
}

// A list of many files of one name numbers them without searching from the start each time,
// and every one is stored.
TEST(ReceivedBatch, ManyFilesOfOneNameAreAllStored) {
    BatchCase batchCase(List{});
    for (int i = 0; i < 2000; ++i) batchCase.records.push_back({"SAME.DAT", std::to_string(i)});
    ReceivedBatch::Outcome outcome;
    ASSERT_TRUE(batchCase.store(outcome).has_value());
    EXPECT_EQ(outcome.files, 2000u);
    EXPECT_EQ(batchCase.filesInFolder().size(), 2000u);
    EXPECT_EQ(batchCase.folder.read("SAME (2000).DAT"), "1999");
}

}  // namespace
}  // namespace trv::test
