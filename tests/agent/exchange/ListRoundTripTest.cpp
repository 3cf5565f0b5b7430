// The server's lists read by the agent, and the agent's confirmation and upload key read by the
// server: what one half writes, the other must take field for field, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FakePlatform.h"
#include "RecordList.h"
#include "SqliteDb.h"
#include "TrvStore.h"
#include "UploadKey.h"
#include "exchange/IdempotencyKey.h"
#include "exchange/ReceivedBatch.h"
#include "exchange/ReceivedRecords.h"
#include "exchange/ServerFileName.h"
#include "platform/NativeBackends.h"
#include "wire/IdempotencyKeyHeader.h"
#include "wire/NameList.h"

namespace trv::test {
using namespace trv::agent;
namespace {

constexpr const char* kSource = "Parcelon";

// The records of a list answer as the agent's list reader gives them, `fields` texts each.
std::vector<std::vector<std::string>> AgentReads(const std::string& answer, std::size_t fields) {
    class Gathered final : public ListRecords {
      public:
        void recordStarted() override { records.emplace_back(); }
        void fieldStarted(std::size_t) override { records.back().emplace_back(); }
        void fieldText(std::string_view piece) override { records.back().back().append(piece); }
        void fieldEnded() override {}
        void recordEnded(std::size_t found) override {
            if (found < wanted) throw MissingFields(found, wanted, kSource);
            records.back().resize(wanted);
        }
        std::size_t wanted = 0;
        std::vector<std::vector<std::string>> records;
    } gathered;
    gathered.wanted = fields;
    std::unique_ptr<XmlListReader> reader = MakeXmlDocumentFactory()->createListReader(gathered);
    reader->feed(answer);
    EXPECT_TRUE(reader->finish()) << reader->parseErrorReason();
    return gathered.records;
}

const std::vector<server::QueuedAck>& TrickyAcks() {
    static const std::vector<server::QueuedAck> acks = {
        {"A1.ACK", "line 1\nline 2\n"},
        {"B&<2>\"'.ACK", "crlf\r\nmixed\nbare cr\r]]> &uuml; &amp; <tag/>\ttab"},
        {"M\xC3\xBCLLER.ACK", "M\xC3\xBCller \xE2\x82\xAC"},
        {"EMPTY.ACK", ""},
        {"..\\UP\\X.ACK", "  spaces kept  "},
    };
    return acks;
}

TEST(ListRoundTrip, TheAgentReadsEveryAcknowledgementAsQueued) {
    const auto records = AgentReads(server::AckListXml(TrickyAcks()), 2);
    ASSERT_EQ(records.size(), TrickyAcks().size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i][0], TrickyAcks()[i].name) << i;
        EXPECT_EQ(records[i][1], TrickyAcks()[i].contents) << i;
    }
}

TEST(ListRoundTrip, TheAgentDecodesEveryDownloadAsQueued) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const std::vector<server::QueuedDownload> downloads = {
        {"D:\\DATA\\PRICES.DAT", binary + binary + binary, "Price list", std::nullopt},
        {"ONE.TXT", "x", "first line\r\nsecond & <last>", std::nullopt},
        {"EMPTY.DAT", "", "", std::nullopt},
        {"TWO.DAT", "ab", "M\xC3\xBCller", std::nullopt},
    };
    const auto records = AgentReads(server::DownloadListXml(downloads), 3);
    ASSERT_EQ(records.size(), downloads.size());
    std::unique_ptr<FileSystem> files = MakeFileSystem(kSource);
    std::unique_ptr<FileDecoder> decoder = MakeFileDecoderFactory(*files)->create();
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i][0], downloads[i].storedName) << i;
        EXPECT_EQ(decoder->decodeBytes(records[i][1], "file"), downloads[i].bytes) << i;
        EXPECT_EQ(records[i][2], downloads[i].description) << i;
    }
}

// The whole loop of a list: the server hands out its queue, the agent stores the files and
// names them back, and the confirmation takes exactly what was handed out.
TEST(ListRoundTrip, TheAgentsConfirmationTakesWhatTheServerHandedOut) {
    TempFolder folder;
    server::SqliteDb db(folder.file("trv.db"), server::Database::OpenMode::Create);
    server::TrvStore::createSchema(db);
    server::TrvStore store(db, 600);
    store.addDealer("D100", "pw", server::AccountState::Active, server::CreditState::Ok);
    for (const server::QueuedAck& ack : TrickyAcks())
        store.queueAck("D100", ack.name, ack.contents);

    std::unique_ptr<FileSystem> files = MakeFileSystem(kSource);
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    ReceivedBatch batch(*files, *digests, folder.path(), WaitingFileRule::Keep);
    for (const auto& fields : AgentReads(server::AckListXml(store.serveAcks("D100", 100)), 2)) {
        batch.startFile(fields[0], StorableFileName(fields[0], kSource));
        batch.sink().write(fields[1]);
        batch.keepFile("");
    }
    std::string confirmed;
    const ReceivedBatch::Outcome outcome =
        batch.storeThenConfirm([&](const std::string& names) { confirmed = names; });
    EXPECT_EQ(outcome.files, TrickyAcks().size());
    EXPECT_TRUE(outcome.refused.empty());

    std::vector<std::string> queued;
    for (const server::QueuedAck& ack : TrickyAcks()) queued.push_back(ack.name);
    EXPECT_EQ(wire::SplitNameList(confirmed), queued);
    EXPECT_EQ(store.purgeAcks("D100", wire::SplitNameList(confirmed)),
              static_cast<int>(TrickyAcks().size()));
    EXPECT_TRUE(store.pendingAcks("D100").empty());
}

// The server keeps a key as the header names it; both halves agree on what it is the digest
// of, so that a key can be checked against its upload.
TEST(ListRoundTrip, TheServerReadsTheAgentsUploadKey) {
    const std::string dealer =
        "D\xC3\x9C"
        "100";
    const std::string document =
        "<orderfiles><file><name>A1.TXT</name><contents><![CDATA[x]]>"
        "</contents></file></orderfiles>";
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    IdempotencyKey key(*digests, dealer);
    key.addDocumentBytes(document);
    const std::optional<std::string> read = wire::ParseIdempotencyKey(key.headerValue());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, server::Sha256Hex(dealer + std::string(1, wire::kKeySeparator) + document));
}

}  // namespace
}  // namespace trv::test
