// The agent's order document read back by the server's reader: what one writes, the other
// must take file for file, byte for byte, whatever the names and texts hold.
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "OrderDocument.h"
#include "exchange/OrderDocument.h"

namespace trv::test {
using namespace trv::agent;
namespace {

struct RoundTripCase {
    const char* what;
    std::vector<OrderFile> files;
    std::vector<server::OrderFile> expected;  // NUL characters are left out of the document
};

std::vector<RoundTripCase> Cases() {
    using namespace std::string_literals;
    return {
        {"no files", {}, {}},
        {"an empty text", {{"EMPTY.TXT", ""}}, {{"EMPTY.TXT", ""}}},
        {"line breaks and markup in the text",
         {{"A1.TXT", "H|1\r\nL|2 <x> & y\r\n\r\n"}},
         {{"A1.TXT", "H|1\r\nL|2 <x> & y\r\n\r\n"}}},
        {"a name with every escaped character", {{"B&<2>\"'.TXT", "x"}}, {{"B&<2>\"'.TXT", "x"}}},
        {"the CDATA terminator in the text, alone and in a row",
         {{"C.TXT", "]]>"}, {"D.TXT", "a]]]>b]]>]]>c]]"}},
         {{"C.TXT", "]]>"}, {"D.TXT", "a]]]>b]]>]]>c]]"}}},
        {"NUL characters, one hiding a terminator",
         {{"E\0.TXT"s, "x\0y]]\0>z"s}},
         {{"E.TXT", "xy]]>z"}}},
        {"UTF-8 text and name",
         {{"M\xC3\xBCLLER.TXT", "M\xC3\xBCller \xE2\x82\xAC"}},
         {{"M\xC3\xBCLLER.TXT", "M\xC3\xBCller \xE2\x82\xAC"}}},
    };
}

void ExpectReadBack(std::string document, const std::vector<server::OrderFile>& expected) {
    // The server reads in place: the files are views into `document`.
    const auto parsed = server::ParseOrderDocumentInPlace(document);
    if (const auto* error = std::get_if<server::OrderDocumentError>(&parsed)) {
        ADD_FAILURE() << "the server refused the document: " << error->reason;
        return;
    }
    const auto& files = std::get<std::vector<server::OrderFile>>(parsed);
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].name, expected[i].name) << "file " << i;
        EXPECT_EQ(files[i].contents, expected[i].contents) << "file " << i;
    }
}

TEST(OrderDocumentRoundTrip, TheServerReadsWhatTheAgentWrites) {
    for (RoundTripCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        ExpectReadBack(BuildOrderDocument(std::vector<OrderFile>(c.files)), c.expected);
    }
}

// The document as it is sent, a file at a time from disk, reads back the same.
TEST(OrderDocumentRoundTrip, TheServerReadsWhatTheAgentSends) {
    for (RoundTripCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> texts;
        std::vector<OrderFileEntry> entries;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const std::string path = "file" + std::to_string(i);
            texts[path] = c.files[i].text;
            entries.push_back({c.files[i].name, path});
        }
        OrderDocumentSource source(
            std::move(entries), [&](const std::string& path) { return texts.at(path); },
            [](std::string_view) {}, "Parcelon");
        std::string document;
        char buffer[5];
        while (std::size_t length = source.read(buffer, sizeof buffer)) {
            document.append(buffer, length);
        }
        EXPECT_EQ(document.size(), source.size());
        ExpectReadBack(document, c.expected);
    }
}

}  // namespace
}  // namespace trv::test
