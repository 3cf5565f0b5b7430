#include "exchange/ReceivedBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "FaultInjection.h"
#include "exchange/ReceivedRecords.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

// A list of files as the server sends one: each record a name and the file's text, stored
// in a folder of its own.
struct BatchCase {
    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
    std::unique_ptr<XmlDocument> list = MakeXmlDocumentFactory()->create();

    explicit BatchCase(const std::string& records) {
        EXPECT_TRUE(list->loadXML("<list>" + records + "</list>"));
    }

    // A name "bad" cannot be a file.
    static void recordToFile(XmlNode& record, ReceivedBatch::Received& received) {
        std::vector<std::string> fields = RecordFields(record, 2, "Parcelon");
        received.serverName = fields[0];
        if (fields[0] == "bad") throw Failure(error::kBadFileName, "Parcelon", "Bad file name");
        received.fileName = fields[0];
        received.bytes = fields[1];
        received.description = "about " + fields[0];
    }

    // Adds the records and stores them; the names confirmed, nothing when no confirm came.
    std::optional<std::string> store(ReceivedBatch::Outcome& outcome,
                                     WaitingFileRule rule = WaitingFileRule::Keep,
                                     FileSystem* through = nullptr) {
        ReceivedBatch batch(through ? *through : *files, folder.path(), rule);
        batch.addRecords(*list, recordToFile);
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

std::string Record(const std::string& name, const std::string& text) {
    return "<r><n>" + name + "</n><t>" + text + "</t></r>";
}

Names RefusedNames(const ReceivedBatch::Outcome& outcome) {
    Names names;
    for (const auto& refusal : outcome.refused) names.push_back(refusal.serverName);
    return names;
}

TEST(ReceivedBatch, ConfirmsEveryNameOnlyOnceEveryFileIsInPlace) {
    BatchCase batchCase(Record("A.ACK", "a") + Record("B.ACK", "b"));
    ReceivedBatch batch(*batchCase.files, batchCase.folder.path(), WaitingFileRule::Keep);
    batch.addRecords(*batchCase.list, BatchCase::recordToFile);
    EXPECT_FALSE(batchCase.folder.exists("A.ACK")) << "stored before the batch is complete";

    std::optional<std::string> confirmed;
    const auto outcome = batch.storeThenConfirm([&](const std::string& names) {
        EXPECT_EQ(batchCase.folder.read("A.ACK"), "a");
        EXPECT_EQ(batchCase.folder.read("B.ACK"), "b");
        confirmed = names;
    });
    EXPECT_EQ(outcome.files, 2u);
    EXPECT_EQ(outcome.descriptions, "about A.ACK\r\nabout B.ACK\r\n");
    EXPECT_EQ(confirmed, "A.ACK\r\nB.ACK\r\n");
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_TRUE(outcome.renamed.empty());
}

// Names that are one file on Windows (letter case, dots and blanks at the end) are kept apart
// everywhere: each file lands under a name of its own and every record is confirmed.
TEST(ReceivedBatch, NamesThatClashInOneListAreStoredUnderNamesOfTheirOwn) {
    BatchCase batchCase(Record("PRICES.DAT", "store A") + Record("prices.dat", "store B") +
                        Record("Prices.Dat.", "store C") + Record("README", "one") +
                        Record("readme", "two"));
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
    BatchCase batchCase(Record("A.ACK", "same") + Record("a.ack", "same"));
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\na.ack\r\n");
    EXPECT_EQ(outcome.files, 1u);
    EXPECT_EQ(outcome.descriptions, "about A.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), Names{"A.ACK"});
}

TEST(ReceivedBatch, AWaitingFileIsKeptAndTheNewOneStoredBesideIt) {
    BatchCase batchCase(Record("ORDER77.ACK", "correction") + Record("SAME.ACK", "as before"));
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
    BatchCase batchCase(Record("PRICES.DAT", "new prices"));
    batchCase.folder.write("prices.dat", "old prices");
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome, WaitingFileRule::Replace), "PRICES.DAT\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), Names{"prices.dat"}) << "one file of that name";
    EXPECT_EQ(batchCase.folder.read("prices.dat"), "new prices");
    EXPECT_TRUE(outcome.renamed.empty());
}

TEST(ReceivedBatch, ARecordThatCannotBeAFileIsRefusedAloneAndTheOthersConfirmed) {
    BatchCase batchCase(Record("A.ACK", "a") + Record("bad", "x") + Record("C.ACK", "c"));
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\nC.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"}));
    EXPECT_EQ(RefusedNames(outcome), Names{"bad"});
    EXPECT_EQ(outcome.refused[0].why.number(), error::kBadFileName);
}

// A disk that fills up part-way: the file that did not fit is refused, the others are
// stored and confirmed.
TEST(ReceivedBatch, AFileTheDiskRefusesIsRefusedAloneAndTheOthersConfirmed) {
    BatchCase batchCase(Record("A.ACK", "a") + Record("B.ACK", "b") + Record("C.ACK", "c"));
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
    BatchCase batchCase(Record("A.ACK", "a") + Record(std::string(300, 'N'), "too long") +
                        Record("C.ACK", "c"));
    ReceivedBatch::Outcome outcome;
    EXPECT_EQ(batchCase.store(outcome), "A.ACK\r\nC.ACK\r\n");
    EXPECT_EQ(batchCase.filesInFolder(), (Names{"A.ACK", "C.ACK"})) << "no temporary file stays";
    EXPECT_EQ(RefusedNames(outcome), Names{std::string(300, 'N')});
}

TEST(ReceivedBatch, AFolderThatCannotBeReadStoresAndConfirmsNothing) {
    BatchCase batchCase(Record("A.ACK", "a"));
    ReceivedBatch batch(*batchCase.files, batchCase.folder.file("missing"), WaitingFileRule::Keep);
    batch.addRecords(*batchCase.list, BatchCase::recordToFile);
    bool confirmed = false;
    EXPECT_THROW(batch.storeThenConfirm([&](const std::string&) { confirmed = true; }), Failure);
    EXPECT_FALSE(confirmed);
}

}  // namespace
}  // namespace trv::test
