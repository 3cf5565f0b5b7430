#include "wire/OrderDocument.h"

#include <algorithm>

#include "wire/Escape.h"

namespace trv::wire {
namespace {

constexpr std::string_view kDocumentStart = "<orderfiles>";
constexpr std::string_view kNameStart = "<file><name>";
constexpr std::string_view kContentsStart = "</name><contents><![CDATA[";
constexpr std::string_view kFileEnd = "]]></contents></file>";
constexpr std::string_view kDocumentEnd = "</orderfiles>";
// Put in place of the ">" of a "]]>" in a text: the section ends after the "]]" and the
// next one starts with the ">".
constexpr std::string_view kCdataSplit = "]]><![CDATA[>";

// A name as element text; NUL characters are left out, as in the text.
constexpr EscapeTable kNameEscapes = [] {
    EscapeTable table{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
    table.drop('\0');
    return table;
}();

// The text without NUL characters; the CDATA terminator is matched after they are gone, so
// that "]]\0>" cannot close the section once the NUL is removed. The runs between NULs and
// ">" are copied whole.
void AppendCdataText(std::string& document, std::string_view text) {
    std::size_t closingBrackets = 0;  // "]" in a row just before, NULs skipped
    std::size_t nextNul = text.find('\0');
    std::size_t nextGreater = text.find('>');
    std::size_t at = 0;
    while (at < text.size()) {
        if (nextNul < at) nextNul = text.find('\0', at);
        if (nextGreater < at) nextGreater = text.find('>', at);
        const std::size_t stop = std::min({nextNul, nextGreater, text.size()});
        const std::string_view run = text.substr(at, stop - at);
        document.append(run);
        const std::size_t lastOther = run.find_last_not_of(']');
        closingBrackets = lastOther == std::string_view::npos ? closingBrackets + run.size()
                                                              : run.size() - lastOther - 1;
        if (stop == text.size()) break;
        at = stop + 1;
        if (text[stop] == '\0') continue;
        document += closingBrackets >= 2 ? kCdataSplit : std::string_view(">");
        closingBrackets = 0;
    }
}

}  // namespace

std::string_view OrderDocumentStart() {
    return kDocumentStart;
}

std::string_view OrderDocumentEnd() {
    return kDocumentEnd;
}

void AppendOrderFile(std::string& document, std::string_view name, std::string_view text) {
    document += kNameStart;
    AppendEscaped(document, name, kNameEscapes);
    document += kContentsStart;
    AppendCdataText(document, text);
    document += kFileEnd;
}

std::size_t OrderFileSizeBound(std::string_view name, std::string_view text) {
    return kNameStart.size() + kContentsStart.size() + kFileEnd.size() +
           name.size() * kNameEscapes.longestReplacement() + text.size();
}

}  // namespace trv::wire
