/*
 * Tests the XML lists of queued acknowledgements and downloads by building them and reading them
 * back with pugixml. ReadLikeTheAgent turns the text into rows of fields, DecodeMime undoes the
 * base64 of a download's contents, and the tests compare the result with what was queued. The last
 * test holds DownloadListSize to the length of the list really built.
 */
#include "RecordList.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <pugixml.hpp>

namespace trv::server {
namespace {

// Reads a list the way the agent does: the document's first node is the root, its child
// nodes are records, and a record's fields are its child nodes by position.
std::vector<std::vector<std::string>> ReadLikeTheAgent(const std::string& xml) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
    std::vector<std::vector<std::string>> records;
    for (const pugi::xml_node& record : document.first_child().children()) {
        std::vector<std::string> fields;
        for (const pugi::xml_node& field : record.children()) fields.push_back(field.text().get());
        records.push_back(fields);
    }
    return records;
}

std::string DecodeMime(std::string encoded) {
    // EVP_DecodeBlock wants groups of four characters with no line breaks between them, so the
    // newlines go first.
    std::erase(encoded, '\n');
    std::string bytes(encoded.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    bytes.resize(static_cast<std::size_t>(length));
    // EVP_DecodeBlock counts padding as zero bytes: "eA==" yields 3 bytes, and its two '=' take
    // off 2, leaving "x".
    while (!encoded.empty() && encoded.back() == '=') {
        encoded.pop_back();
        bytes.pop_back();
    }
    return bytes;
}

TEST(RecordList, AcknowledgementsArriveExactlyAsQueued) {
    // The second entry holds what XML would otherwise change or take as markup: a parser turns an
    // unescaped CR into LF, and &uuml; must come back as six characters, not as one letter.
    const std::vector<QueuedAck> acks = {
        {"A1.ACK", "line 1\nline 2\n"},
        {"B&<2>.ACK", "crlf\r\nmixed\nbare cr\r]]> &uuml; M\xC3\xBCller <tag/>"},
        {"EMPTY.ACK", ""},
    };
    const std::string xml = AckListXml(acks);
    // pugixml drops a declaration and comments by default, so reading the list back would not show
    // them; the raw text is checked instead.
    EXPECT_EQ(xml.rfind("<acks>", 0), 0u) << "no declaration or comment may precede the root";

    const auto records = ReadLikeTheAgent(xml);
    ASSERT_EQ(records.size(), acks.size());
    for (std::size_t i = 0; i < acks.size(); ++i) {
        ASSERT_EQ(records[i].size(), 2u);
        EXPECT_EQ(records[i][0], acks[i].name);
        EXPECT_EQ(records[i][1], acks[i].contents);
    }
}

TEST(RecordList, DownloadsCarryNameBase64ContentsAndDescription) {
    // The 256 byte values twice over make 512 bytes, or 684 base64 characters, enough to need
    // several lines.
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const std::vector<QueuedDownload> downloads = {
        {"D:\\DATA\\PRICES.DAT", binary + binary, "Price list", std::nullopt},
        {"NOTE.TXT", "x", "", std::nullopt},
        {"ONE.TXT", "", "first line\r\nsecond & last", std::nullopt},
    };
    const auto records = ReadLikeTheAgent(DownloadListXml(downloads));
    ASSERT_EQ(records.size(), downloads.size());
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        ASSERT_EQ(records[i].size(), 3u);
        EXPECT_EQ(records[i][0], downloads[i].storedName);
        EXPECT_EQ(DecodeMime(records[i][1]), downloads[i].bytes);
        EXPECT_EQ(records[i][2], downloads[i].description);
    }
    // Encoded lines stay within the MIME limit.
    std::string encoded = records[0][1];
    // The last line may lack a newline; the end of the text then closes it.
    for (std::size_t start = 0, end; start < encoded.size(); start = end + 1) {
        end = encoded.find('\n', start);
        if (end == std::string::npos) end = encoded.size();
        EXPECT_LE(end - start, 76u);
    }
}

TEST(RecordList, EmptyQueuesGiveEmptyAnswers) {
    EXPECT_EQ(AckListXml({}), "");
    EXPECT_EQ(DownloadListXml({}), "");
}

// What queue-download and the list's budget reckon with: the size of a list answer that
// carries one download, without building it.
TEST(RecordList, TheSizeOfAOneDownloadListIsKnownBeforehand) {
    // 1 and 2 bytes need base64 padding and 3 do not; 57 bytes fill one line of 76 characters, 58
    // spill into a second and 114 fill two.
    for (const std::size_t bytes : {0, 1, 2, 3, 56, 57, 58, 114, 1000, 65536}) {
        for (const auto& [name, description] : {std::pair<std::string, std::string>{"A.DAT", ""},
                                                {"B&<1>.DAT", "Price & list\r\n"}}) {
            const QueuedDownload download{name, std::string(bytes, 'x'), description, std::nullopt};
            EXPECT_EQ(DownloadListSize(name, bytes, description),
                      DownloadListXml({download}).size())
                << bytes << " bytes, " << name;
        }
    }
}

}  // namespace
}  // namespace trv::server
