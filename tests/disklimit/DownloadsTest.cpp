// Both downloads with a file larger than the disk takes: the files before it are stored, the
// file itself and those after it are not put under their names, and the server is not told
// that anything was stored (it would delete its copies).

#include "Base64Text.h"
#include "ExchangeFixture.h"
#include "FileSizeLimit.h"
#include "shared/TemporaryFiles.h"

namespace trv::test {
namespace {

using Names = std::vector<std::string>;

struct Download {
    const char* name;
    const char* listPath;     // where the list is fetched
    const char* confirmPath;  // where the stored names would be sent
    // The list answer holding the files (name -> bytes as stored).
    std::string (*list)(const std::vector<std::pair<std::string, std::string>>& files);
    bool acks;
};

std::string AckList(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string list = "<acks>";
    for (const auto& [name, text] : files) {
        std::string lines = text;
        std::erase(lines, '\r');
        list += "<ack><name>" + name + "</name><text>" + lines + "</text></ack>";
    }
    return list + "</acks>";
}

std::string FileList(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string list = "<files>";
    for (const auto& [name, bytes] : files) {
        list += "<file><name>" + name + "</name><data>" + Base64Text(bytes) + "</data><about>" +
                name + "</about></file>";
    }
    return list + "</files>";
}

const Download kDownloads[] = {
    {"Acknowledgements", "/trv/GetAcks", "/trv/PurgeAcks", AckList, true},
    {"Files", "/trv/GetFiles", "/trv/MarkFiles", FileList, false},
};

class DownloadOverTheLimit : public ExchangeTest, public ::testing::WithParamInterface<Download> {};

TEST_P(DownloadOverTheLimit, StoresTheFilesBeforeItAndTellsTheServerNothing) {
    ExpectFileSizeLimit();
    const Download& download = GetParam();
    // Acknowledgements are text with CR LF line breaks; downloads bytes of every value.
    auto contents = [&](std::size_t size, unsigned seed) {
        if (!download.acks) return Pattern(size, seed);
        std::string text;
        while (text.size() < size) text += "line " + std::to_string(text.size()) + "\r\n";
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> sent{
        {"A.DAT", contents(1000, 1)},
        {"B.DAT", contents(kFileSizeLimit + 100000, 2)},
        {"C.DAT", contents(1000, 3)}};
    server.answer(download.listPath, {Ok(download.list(sent))});
    server.answer(download.confirmPath, {Ok("done")});
    TempFolder& stored = download.acks ? acks : downloads;

    const std::optional<int> end =
        endCode([&] { download.acks ? exchange.DownloadAcks() : exchange.DownloadFiles(); });

    EXPECT_EQ(end, std::optional<int>(agent_exit::kFailureReported));
    EXPECT_NE(shownReport().find("B.DAT ("), std::string::npos) << "names the file that failed\n"
                                                                << shownReport();
    EXPECT_EQ(filesIn(stored), Names{"A.DAT"}) << "only the file before the full disk";
    EXPECT_TRUE(stored.read("A.DAT") == sent[0].second);
    EXPECT_EQ(server.requestsTo(download.confirmPath).size(), 0u) << "the server was told";
}

std::string NameOfDownload(const ::testing::TestParamInfo<Download>& download) {
    return download.param.name;
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadOverTheLimit, ::testing::ValuesIn(kDownloads),
                         NameOfDownload);

}  // namespace
}  // namespace trv::test
