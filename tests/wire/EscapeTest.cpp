/*
 * Checks the escaping code on three levels. A small sample table drives Escaped and AppendEscaped
 * directly, then EscapeXmlText is checked with its own table, and last AppendOrderFile is checked
 * for the names it writes into a document. The cases are pairs of input and exact output, and a
 * failure prints the input.
 */
#include "wire/Escape.h"

#include <gtest/gtest.h>

#include "wire/OrderDocument.h"
#include "wire/RecordList.h"

namespace trv::wire {
namespace {

// A table of each kind: a byte replaced by a longer text, one by a text of its own length, one
// left out.
constexpr EscapeTable kSample = [] {
    EscapeTable table{{'&', "&amp;"}, {'"', "\\\""}};
    table.drop('\0');
    return table;
}();

TEST(Escape, WritesEachByteAsTheTableSays) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after an embedded NUL; a plain literal turned into a
    // std::string would end there, and the "nul" case would test nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"&", "&amp;"},
        {"a&b&&c", "a&amp;b&amp;&amp;c"},
        {"&start and end&", "&amp;start and end&amp;"},
        {"say \"x\"", "say \\\"x\\\""},
        {"nul\0in\0\0between"s, "nulinbetween"},
        {"\0"s, ""},
        {"M\xC3\xBCller \xFF\x80", "M\xC3\xBCller \xFF\x80"},  // bytes past ASCII stay
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(Escaped(text, kSample), escaped) << text;
        // The text already in the string must survive, so appending starts from a non-empty one.
        std::string appended = "before:";
        AppendEscaped(appended, text, kSample);
        EXPECT_EQ(appended, "before:" + escaped) << text;
    }
}

TEST(Escape, KnowsItsLongestReplacement) {
    EXPECT_EQ(kSample.longestReplacement(), 5u);
    EXPECT_EQ(EscapeTable{}.longestReplacement(), 1u);  // a byte stands for itself
}

TEST(Escape, XmlTextKeepsWhatAParserHandsBack) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {"crlf\r\nlf\ttab", "crlf&#13;\nlf\ttab"},
        {"\x01\x02nul\0\x1F\x7F"s, "nul\x7F"},  // XML 1.0 carries no other control character
        {"\"quoted\" 'single'", "\"quoted\" 'single'"},
        {"]]> \xC3\xA9", "]]&gt; \xC3\xA9"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeXmlText(text), escaped) << text;
}

TEST(Escape, OrderFileNamesAreWrittenAsEntitiesAndWithoutNul) {
    using namespace std::string_literals;
    const std::string name = "R&D <1> \"x\" 'y'\0.TXT"s;
    std::string document;
    AppendOrderFile(document, name, "text");
    EXPECT_EQ(document,
              "<file><name>R&amp;D &lt;1&gt; &quot;x&quot; 'y'.TXT</name>"
              "<contents><![CDATA[text]]></contents></file>");
    // Forty quotation marks grow to six characters each, the longest entity for names, so 40 * 6
    // is needed in full; forty ampersands need only 40 * 5.
    for (const std::string& worst : {std::string(40, '"'), std::string(40, '&'), name}) {
        std::string piece;
        AppendOrderFile(piece, worst, "text");
        EXPECT_GE(OrderFileSizeBound(worst, "text"), piece.size()) << worst;
    }
}

}  // namespace
}  // namespace trv::wire
