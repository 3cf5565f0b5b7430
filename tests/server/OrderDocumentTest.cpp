#include "OrderDocument.h"

#include <gtest/gtest.h>

namespace trv::server {
namespace {

std::vector<OrderFile> ParseOk(const std::string& body) {
    auto parsed = ParseOrderDocument(body);
    if (auto* error = std::get_if<OrderDocumentError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->reason;
        return {};
    }
    return std::get<std::vector<OrderFile>>(parsed);
}

TEST(OrderDocument, ReadsEveryFileWithItsTextUnchanged) {
    // CR LF inside the CDATA must survive; the second name is escaped, the text is UTF-8.
    const auto files = ParseOk(
        "<orderfiles>"
        "<file><name>A1.TXT</name><contents><![CDATA[H|1\r\nL|2 <x> & y\r\n]]></contents></file>"
        "<file><name>B&amp;2.TXT</name><contents><![CDATA[M\xC3\xBCller]]></contents></file>"
        "<file><name>EMPTY.TXT</name><contents><![CDATA[]]></contents></file>"
        "</orderfiles>");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "A1.TXT");
    EXPECT_EQ(files[0].contents, "H|1\r\nL|2 <x> & y\r\n");
    EXPECT_EQ(files[1].name, "B&2.TXT");
    EXPECT_EQ(files[1].contents, "M\xC3\xBCller");
    EXPECT_EQ(files[2].contents, "");
}

TEST(OrderDocument, AnEmptyListHasNoFiles) {
    EXPECT_TRUE(ParseOk("<orderfiles></orderfiles>").empty());
}

TEST(OrderDocument, RefusesDocumentsItCannotRead) {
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

}  // namespace
}  // namespace trv::server
