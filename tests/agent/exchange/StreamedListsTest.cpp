// The lists are read while they arrive: each record's bytes reach their file before the
// answer is over, so an answer of any size is never whole in memory, and nothing is in place
// before the whole answer has proved a list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AgentRun.h"
#include "Base64Text.h"
#include "FakePlatform.h"
#include "SystemUnderTest.h"
#include "exchange/HttpServerExchange.h"
#include "platform/NativeBackends.h"

namespace trv::test {
using namespace trv::agent;
namespace {

// The system's file system, counting the bytes its batches are given.
class CountingFiles final : public FileSystem {
  public:
    explicit CountingFiles(FileSystem& real) : real_(real) {}

    std::uint64_t batchBytes = 0;

    std::string readFile(const std::string& path) override { return real_.readFile(path); }
    void readFileInPieces(const std::string& path,
                          const std::function<void(std::string_view)>& take) override {
        real_.readFileInPieces(path, take);
    }
    void writeFile(const std::string& path, std::string_view bytes) override {
        real_.writeFile(path, bytes);
    }
    void writeFileDurably(const std::string& path, std::string_view bytes) override {
        real_.writeFileDurably(path, bytes);
    }
    void appendFile(const std::string& path, std::string_view bytes) override {
        real_.appendFile(path, bytes);
    }
    std::unique_ptr<AppendingFile> openForAppend(const std::string& path) override {
        return real_.openForAppend(path);
    }
    std::unique_ptr<DurableBatch> startDurableBatch() override {
        return std::make_unique<CountingBatch>(*this, real_.startDurableBatch());
    }
    void removeFile(const std::string& path) override { real_.removeFile(path); }
    void renameFile(const std::string& from, const std::string& to) override {
        real_.renameFile(from, to);
    }
    bool exists(const std::string& path) override { return real_.exists(path); }
    std::optional<std::uint64_t> fileSize(const std::string& path) override {
        return real_.fileSize(path);
    }
    std::optional<DirectoryEntry> findEntry(const std::string& path) override {
        return real_.findEntry(path);
    }
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override {
        return real_.listFolder(folder);
    }
    bool readableByOthers(const std::string& path) override { return real_.readableByOthers(path); }
    void copyFile(const std::string& from, const std::string& to) override {
        real_.copyFile(from, to);
    }
    void createFolder(const std::string& path) override { real_.createFolder(path); }
    void removeFolder(const std::string& path) override { real_.removeFolder(path); }
    void clearAttributes(const std::string& path) override { real_.clearAttributes(path); }

  private:
    class CountingBatch final : public DurableBatch {
      public:
        CountingBatch(CountingFiles& files, std::unique_ptr<DurableBatch> real)
            : files_(files), real_(std::move(real)) {}
        void startFile(const std::string& path) override { real_->startFile(path); }
        void write(std::string_view bytes) override {
            files_.batchBytes += bytes.size();
            real_->write(bytes);
        }
        void endFile(bool keep) override { real_->endFile(keep); }
        void readKept(std::size_t file,
                      const std::function<void(std::string_view)>& take) override {
            real_->readKept(file, take);
        }
        std::vector<NotStored> storeAll() override { return real_->storeAll(); }

      private:
        CountingFiles& files_;
        std::unique_ptr<DurableBatch> real_;
    };

    FileSystem& real_;
};

// A client whose answers to GET come in the pieces given, with `between` called after each
// piece has been handed on; the answers to POST are empty and recorded.
class PiecewiseClients final : public HttpClientFactory {
  public:
    std::vector<std::string> pieces;
    std::function<void(std::size_t piece)> between;
    std::vector<std::string> posted;

    std::unique_ptr<HttpClient> create(const HttpLimits&) override {
        return std::make_unique<Client>(*this);
    }

  private:
    class Client final : public HttpClient {
      public:
        explicit Client(PiecewiseClients& clients) : clients_(clients) {}
        void open(const std::string& method, const std::string&, const std::string&,
                  const std::string&) override {
            method_ = method;
        }
        void setRequestHeader(const std::string&, const std::string&) override {}
        void send(std::string_view body) override {
            TextBodySource source(body);
            send(source);
        }
        void send(BodySource& body) override {
            std::string text(body.size(), '\0');
            text.resize(body.read(text.data(), text.size()));
            answer_.clear();
            if (method_ == "POST") {
                clients_.posted.push_back(text);
                return;
            }
            for (std::size_t i = 0; i < clients_.pieces.size(); ++i) {
                answer_ += clients_.pieces[i];
                clients_.between(i);
            }
        }
        void send(BodySource& body, AnswerSink& sink) override {
            if (method_ == "POST") {
                send(body);
                return;
            }
            sink.begin(0);
            for (std::size_t i = 0; i < clients_.pieces.size(); ++i) {
                sink.receive(clients_.pieces[i]);
                clients_.between(i);
            }
        }
        int status() const override { return 200; }
        std::string statusText() const override { return "OK"; }
        std::string responseText() const override { return answer_; }

      private:
        PiecewiseClients& clients_;
        std::string method_;
        std::string answer_;
    };
};

// Cuts `text` into pieces of `length` bytes.
std::vector<std::string> Pieces(const std::string& text, std::size_t length) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += length)
        pieces.push_back(text.substr(at, length));
    return pieces;
}

struct StreamedCase {
    const char* name;
    bool downloads;
    std::string list;
    std::string file;         // the file that must be written while the list arrives
    std::uint64_t fileBytes;  // its size
};

void PrintTo(const StreamedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<StreamedCase> StreamedCases() {
    const std::string large(3 << 20, '\x5A');
    std::string acks;
    for (int i = 0; i < 3000; ++i)
        acks += "<ack><name>A" + std::to_string(i) + ".ACK</name><text>" + std::string(1000, 'x') +
                "</text></ack>";
    return {
        {"OneLargeDownload", true,
         "<files><file><name>BIG.BIN</name><data>" + Base64Text(large, 76) +
             "</data><about>big</about></file><file><name>LAST.BIN</name><data>QQ==</data>"
             "<about>" +
             std::string(64 * 1024, 'l') + "</about></file></files>",
         "BIG.BIN", large.size()},
        {"ManyAcknowledgements", false, "<acks>" + acks + "</acks>", "A0.ACK", 1000},
    };
}

class StreamedList : public ::testing::TestWithParam<StreamedCase> {
  protected:
    StreamedList() : run(platform, {folder.path(), "Parcelon", ""}) {
        run.request.DealerID = "D1";
        run.request.AckFolder = received.path() + "/";
        run.request.DownloadFolder = received.path() + "/";
        run.settings.AckDownloadURL = "http://127.0.0.1:9/GetAcks";
        run.settings.PurgeAcksURL = "http://127.0.0.1:9/PurgeAcks";
        run.settings.FileDownloadURL = "http://127.0.0.1:9/GetFiles";
        run.settings.MarkDownloadsURL = "http://127.0.0.1:9/MarkFiles";
    }

    TempFolder folder;
    TempFolder received;
    FakePlatform fakes;
    CountingFiles files{fakes.files};
    Platform platform{files,       fakes.profile, fakes.processes, fakes.clock,  fakes.system,
                      fakes.shell, fakes.windows, fakes.codec,     fakes.secrets};
    AgentRun run;
    PiecewiseClients http;
    std::unique_ptr<XmlDocumentFactory> xml = MakeXmlDocumentFactory();
    std::unique_ptr<FileDecoderFactory> decoders = MakeFileDecoderFactory(files);
    std::unique_ptr<DigestFactory> digests = MakeDigestFactory();
    HttpServerExchange exchange{run, {http, *xml, *decoders, *digests}};
};

TEST_P(StreamedList, WritesEachFileWhileTheAnswerArrivesAndStoresItOnlyAtItsEnd) {
    const StreamedCase& streamed = GetParam();
    if (!streamed.downloads && RunningUnderWine()) {
        // Each of a thousand files made durable costs Wine some 10 ms; the large download
        // shows the Windows reader's streaming as well.
        GTEST_SKIP() << "a thousand durable files take ten seconds under Wine";
    }
    http.pieces = Pieces(streamed.list, 16 * 1024);
    const std::size_t lastPiece = http.pieces.size() - 1;
    std::uint64_t writtenBeforeTheEnd = 0;
    bool inPlaceBeforeTheEnd = false;
    http.between = [&](std::size_t piece) {
        if (piece + 1 != lastPiece) return;
        writtenBeforeTheEnd = files.batchBytes;
        inPlaceBeforeTheEnd = received.exists(streamed.file);
    };

    const ListDownload result =
        streamed.downloads ? exchange.DownloadFiles() : exchange.DownloadAcks();

    EXPECT_EQ(result.outcome, ListDownload::Outcome::Stored) << result.text;
    EXPECT_GE(writtenBeforeTheEnd, streamed.fileBytes) << "the answer was held until its end";
    EXPECT_FALSE(inPlaceBeforeTheEnd) << "a file was in place before the answer was complete";
    ASSERT_TRUE(received.exists(streamed.file));
    EXPECT_EQ(std::filesystem::file_size(received.file(streamed.file)), streamed.fileBytes);
    ASSERT_EQ(http.posted.size(), 1u);
    EXPECT_EQ(http.posted[0].rfind(streamed.file + "\r\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lists, StreamedList, ::testing::ValuesIn(StreamedCases()),
                         [](const ::testing::TestParamInfo<StreamedCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace trv::test
