#include "exchange/ReceivedBatch.h"

#include <gtest/gtest.h>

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

// A list of files as the server sends one: each record a name and the file's text.
struct BatchCase {
    TempFolder folder;
    std::unique_ptr<FileSystem> files = MakeFileSystem("Parcelon");
    std::unique_ptr<XmlDocument> list = MakeXmlDocumentFactory()->create();

    explicit BatchCase(const std::string& records) {
        EXPECT_TRUE(list->loadXML("<list>" + records + "</list>"));
    }

    // The record's file in the folder; a name "bad" cannot be a file.
    ReceivedBatch::RecordToFile recordToFile() {
        return [this](XmlNode& record) -> ReceivedBatch::Received {
            std::vector<std::string> fields = RecordFields(record, 2, "Parcelon");
            if (fields[0] == "bad") throw Failure(error::kBadFileName, "Parcelon", "Bad file name");
            return {{folder.file(fields[0]), fields[1]}, fields[0]};
        };
    }
};

TEST(ReceivedBatch, ConfirmsEveryNameOnlyOnceEveryFileIsInPlace) {
    BatchCase batchCase("<r><n>A.ACK</n><t>a</t></r><r><n>B.ACK</n><t>b</t></r>");
    ReceivedBatch batch(*batchCase.files);
    batch.addRecords(*batchCase.list, batchCase.recordToFile());
    EXPECT_FALSE(batchCase.folder.exists("A.ACK")) << "stored before the batch is complete";

    std::optional<std::string> confirmed;
    const std::size_t count = batch.storeThenConfirm([&](const std::string& names) {
        EXPECT_EQ(batchCase.folder.read("A.ACK"), "a");
        EXPECT_EQ(batchCase.folder.read("B.ACK"), "b");
        confirmed = names;
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(confirmed, "A.ACK\r\nB.ACK\r\n");
}

TEST(ReceivedBatch, ARecordThatFailsStoresTheFilesBeforeItAndConfirmsNothing) {
    BatchCase batchCase(
        "<r><n>A.ACK</n><t>a</t></r><r><n>bad</n><t>x</t></r>"
        "<r><n>C.ACK</n><t>c</t></r>");
    ReceivedBatch batch(*batchCase.files);
    EXPECT_THROW(batch.addRecords(*batchCase.list, batchCase.recordToFile()), Failure);
    EXPECT_EQ(batchCase.folder.read("A.ACK"), "a");
    EXPECT_FALSE(batchCase.folder.exists("C.ACK"));
}

TEST(ReceivedBatch, AStoreThatFailsConfirmsNothing) {
    BatchCase batchCase("<r><n>A.ACK</n><t>a</t></r><r><n>B.ACK</n><t>b</t></r>");
    FaultPlan plan;
    plan.failCall(2);
    FaultyFileSystem failing(*batchCase.files, "Parcelon", FileFault::DiskFull, plan);
    ReceivedBatch batch(failing);
    batch.addRecords(*batchCase.list, batchCase.recordToFile());
    bool confirmed = false;
    EXPECT_THROW(batch.storeThenConfirm([&](const std::string&) { confirmed = true; }), Failure);
    EXPECT_TRUE(plan.hit());
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(batchCase.folder.exists("B.ACK"));
}

}  // namespace
}  // namespace trv::test
