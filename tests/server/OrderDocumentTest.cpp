/*
 * Tests the parser of uploaded order documents, which works inside the buffer it is given. The
 * helpers hand it a private copy of each document and return the files as strings of their own, so
 * the tests can keep them. The cases cover text that must come through unchanged, documents that
 * must be refused as a whole, the characters XML allows and forbids, and the limit on the number
 * of files.
 */
#include "OrderDocument.h"

#include <gtest/gtest.h>

namespace trv::server {
namespace {

// A file as the reader gave it, copied out of the buffer it was read in (its views end with
// the buffer).
struct ReadFile {
    std::string name;
    std::string contents;
};

// The body is taken by value because the parser gets a buffer it may change and its views point
// into it. The copies must be made before this function returns and the buffer goes.
std::variant<std::vector<ReadFile>, OrderDocumentError> ParseOrderDocument(std::string body) {
    auto parsed = ParseOrderDocumentInPlace(body);
    if (auto* error = std::get_if<OrderDocumentError>(&parsed)) return *error;
    std::vector<ReadFile> files;
    for (const OrderFile& file : std::get<std::vector<OrderFile>>(parsed)) {
        files.push_back({std::string(file.name), std::string(file.contents)});
    }
    return files;
}

// For documents that must be accepted. A refusal is recorded as a failure with its reason, but the
// caller goes on with an empty list.
std::vector<ReadFile> ParseOk(const std::string& body) {
    auto parsed = ParseOrderDocument(body);
    if (auto* error = std::get_if<OrderDocumentError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->reason;
        return {};
    }
    return std::get<std::vector<ReadFile>>(parsed);
}

TEST(OrderDocument, ReadsEveryFileWithItsTextUnchanged) {
    // CR LF inside the CDATA must survive; the second name is escaped, the text is UTF-8.
    const auto files = ParseOk(
        "<orderfiles>"
        "<file><name>A1.TXT</name><contents><![CDATA[H|1\r\nL|2 <x> & y\r\n]]></contents></file>"
        "<file><name>B&amp;2.TXT</name><contents><![CDATA[M\xC3\xBCller]]></contents></file>"
        "<file><name>EMPTY.TXT</name><contents><![CDATA[]]></contents></file>"
        "</orderfiles>");
    // Must stop the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "A1.TXT");
    EXPECT_EQ(files[0].contents, "H|1\r\nL|2 <x> & y\r\n");
    EXPECT_EQ(files[1].name, "B&2.TXT");
    EXPECT_EQ(files[1].contents, "M\xC3\xBCller");
    EXPECT_EQ(files[2].contents, "");
}

// A root element with nothing in it is a valid document, unlike the empty text refused below.
TEST(OrderDocument, AnEmptyListHasNoFiles) {
    EXPECT_TRUE(ParseOk("<orderfiles></orderfiles>").empty());
}

TEST(OrderDocument, RefusesDocumentsItCannotRead) {
    // In the fourth case the CDATA section ends at the first "]]>", which leaves "y]]>" as plain
    // text, where XML forbids that sequence. The fifth lacks the closing root tag; the last three
    // are well formed but have the wrong root, no contents or a wrong element in the list.
    const char* cases[] = {
        "",
        "<orderfiles><file><name>A&B.TXT</name><contents></contents></file></orderfiles>",
        "<orderfiles><file><name>A<1.TXT</name><contents></contents></file></orderfiles>",
        ("<orderfiles><file><name>A</name><contents><![CDATA[x]]>y]]></contents></file>"
         "</orderfiles>"),
        "<orderfiles><file><name>A</name><contents>x</contents></file>",
        "<orders><file><name>A</name><contents>x</contents></file></orders>",
        "<orderfiles><file><name>A</name></file></orderfiles>",
        "<orderfiles><order><name>A</name><contents>x</contents></order></orderfiles>",
    };
    for (const char* body : cases) {
        auto parsed = ParseOrderDocument(body);
        ASSERT_TRUE(std::holds_alternative<OrderDocumentError>(parsed)) << body;
        EXPECT_FALSE(std::get<OrderDocumentError>(parsed).reason.empty());
    }
}

// A NUL cut the stored name and contents at that point while the answer still said the order
// was received: every character XML 1.0 forbids, raw or by reference, refuses the document.
TEST(OrderDocument, CharactersXmlForbidsMakeTheDocumentMalformed) {
    auto withContents = [](const std::string& contents) {
        return "<orderfiles><file><name>A1.TXT</name><contents>" + contents +
               "</contents></file></orderfiles>";
    };
    // The references probe the edges of the allowed ranges: 31 is refused and x20 accepted, xD7FF
    // accepted and xD800 refused, x10FFFF accepted and x110000 refused. The twenty-digit number
    // does not fit in 64 bits, so it must not wrap round to an allowed value. The raw NUL is
    // joined on as a character because a plain literal would end there when converted to a string.
    // The "b" after \xBF stands in a literal of its own, or it would be read as part of the hex
    // escape.
    const std::pair<std::string, bool> cases[] = {
        {"H|1&#0;secret", false},
        {"H|1&#x0;", false},
        {"&#x00000;", false},
        {"&#1;", false},
        {"&#31;", false},
        {"&#xD800;", false},
        {"&#xFFFE;", false},
        {"&#x110000;", false},
        {"&#99999999999999999999;", false},
        {std::string("<![CDATA[a") + '\0' + "b]]>", false},
        {"a\x01b", false},
        {"a\x1B[2Jb", false},
        {"a\xEF\xBF\xBF"
         "b",
         false},
        {"&#9;&#10;&#13;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;", true},
        {"tab\tCR\rLF\n \xEF\xBF\xBD", true},
    };
    for (const auto& [contents, accepted] : cases) {
        auto parsed = ParseOrderDocument(withContents(contents));
        EXPECT_EQ(std::holds_alternative<std::vector<ReadFile>>(parsed), accepted) << contents;
    }
    // The rule holds for names as well as contents.
    auto named = ParseOrderDocument(
        "<orderfiles><file><name>A&#0;.TXT</name><contents>x</contents></file></orderfiles>");
    EXPECT_TRUE(std::holds_alternative<OrderDocumentError>(named));
}

TEST(OrderDocument, MoreFilesThanTheLimitAreRefusedWhole) {
    // Builds a document with files named "0", "1" and so on, each with a self-closing contents
    // element.
    auto document = [](std::size_t files) {
        std::string body = "<orderfiles>";
        for (std::size_t i = 0; i < files; ++i) {
            body += "<file><name>" + std::to_string(i) + "</name><contents/></file>";
        }
        return body + "</orderfiles>";
    };
    // Exactly the limit is accepted; one file more refuses the whole document.
    EXPECT_EQ(ParseOk(document(kMostOrderFiles)).size(), kMostOrderFiles);
    auto parsed = ParseOrderDocument(document(kMostOrderFiles + 1));
    ASSERT_TRUE(std::holds_alternative<OrderDocumentError>(parsed));
    // Tells a document that is too large from one that is malformed.
    EXPECT_TRUE(std::get<OrderDocumentError>(parsed).tooLarge);
}

}  // namespace
}  // namespace trv::server
