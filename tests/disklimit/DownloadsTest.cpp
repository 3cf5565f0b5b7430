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

// A file the disk cannot take is refused alone: the files before and after it are stored and
// confirmed, and it stays on the server.
TEST_P(DownloadOverTheLimit, IsRefusedAloneAndTheOthersStoredAndConfirmed) {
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

    ListDownload result;
    const std::optional<int> end = endCode(
        [&] { result = download.acks ? exchange.DownloadAcks() : exchange.DownloadFiles(); });

    EXPECT_EQ(end, std::nullopt) << shownReport();
    EXPECT_EQ(result.refused.find("The server's file \"B.DAT\" was not stored"), 0u)
        << result.refused;
    EXPECT_EQ(filesIn(stored), (Names{"A.DAT", "C.DAT"}));
    EXPECT_TRUE(stored.read("A.DAT") == sent[0].second);
    EXPECT_TRUE(stored.read("C.DAT") == sent[2].second);
    const auto confirmations = server.requestsTo(download.confirmPath);
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].body, "A.DAT\r\nC.DAT\r\n");
}

std::string NameOfDownload(const ::testing::TestParamInfo<Download>& download) {
    return download.param.name;
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadOverTheLimit, ::testing::ValuesIn(kDownloads),
                         NameOfDownload);

}  // namespace
}  // namespace trv::test
