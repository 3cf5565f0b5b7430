#include "exchange/ReceivedBatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "FaultInjection.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;
namespace {

struct BatchCase {
    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");

    // The record's file in the folder, written in two pieces as its record arrives.
    void add(ReceivedBatch& batch, const std::string& name, const std::string& text) {
        batch.startFile(folder.file(name));
        batch.write(text.substr(0, 1));
        batch.write(text.substr(1));
        batch.keepFile(name);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()));
    }
};

TEST(ReceivedBatch, ConfirmsEveryNameOnlyOnceEveryFileIsInPlace) {
    BatchCase batchCase;
    ReceivedBatch batch(*batchCase.files);
    batchCase.add(batch, "A.ACK", "a1");
    batchCase.add(batch, "B.ACK", "b1");
    EXPECT_FALSE(batchCase.folder.exists("A.ACK")) << "stored before the batch is complete";

    std::optional<std::string> confirmed;
    const std::size_t count = batch.storeThenConfirm([&](const std::string& names) {
        EXPECT_EQ(batchCase.folder.read("A.ACK"), "a1");
        EXPECT_EQ(batchCase.folder.read("B.ACK"), "b1");
        confirmed = names;
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(confirmed, "A.ACK\r\nB.ACK\r\n");
}

// The record being written when it is refused goes; the files before it are stored, nothing
// is confirmed, and the refusal is thrown after the store.
TEST(ReceivedBatch, ARefusedRecordStoresTheFilesBeforeItAndConfirmsNothing) {
    BatchCase batchCase;
    ReceivedBatch batch(*batchCase.files);
    batchCase.add(batch, "A.ACK", "a1");
    batch.startFile(batchCase.folder.file("B.ACK"));
    batch.write("half of b");
    batch.refuse(Failure(error::kBadFileName, "Parcelon", "Bad file name"));
    EXPECT_TRUE(batch.refused());
    bool confirmed = false;
    try {
        batch.storeThenConfirm([&](const std::string&) { confirmed = true; });
        FAIL() << "not refused";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kBadFileName);
    }
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(batchCase.folder.read("A.ACK"), "a1");
    EXPECT_EQ(batchCase.entries(), 1u) << "nothing of the refused file stays";
}

TEST(ReceivedBatch, AStoreThatFailsConfirmsNothing) {
    BatchCase batchCase;
    FaultPlan plan;
    plan.failCall(2);
    FaultyFileSystem failing(*batchCase.files, "Parcelon", FileFault::DiskFull, plan);
    ReceivedBatch batch(failing);
    batchCase.add(batch, "A.ACK", "a1");
    batchCase.add(batch, "B.ACK", "b1");
    bool confirmed = false;
    EXPECT_THROW(batch.storeThenConfirm([&](const std::string&) { confirmed = true; }), Failure);
    EXPECT_TRUE(plan.hit());
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(batchCase.folder.exists("B.ACK"));
}

// An answer that proves no list is never stored: its batch leaves no file and no temporary.
TEST(ReceivedBatch, ABatchNeverStoredLeavesNothing) {
    BatchCase batchCase;
    {
        ReceivedBatch batch(*batchCase.files);
        batchCase.add(batch, "A.ACK", "a1");
        batch.startFile(batchCase.folder.file("B.ACK"));
        batch.write("open");
    }
    EXPECT_EQ(batchCase.entries(), 0u);
}

}  // namespace
}  // namespace trv::test
