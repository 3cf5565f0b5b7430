#include "OrderDocument.h"

#include <string_view>

namespace trv {
namespace {

constexpr std::string_view kDocumentStart = "<orderfiles>";
constexpr std::string_view kNameStart = "<file><name>";
constexpr std::string_view kContentsStart = "</name><contents><![CDATA[";
constexpr std::string_view kFileEnd = "]]></contents></file>";
constexpr std::string_view kDocumentEnd = "</orderfiles>";
// Put in place of the ">" of a "]]>" in a text: the section ends after the "]]" and the
// next one starts with the ">".
constexpr std::string_view kCdataSplit = "]]><![CDATA[>";

void AppendEscapedName(std::string& document, std::string_view name) {
    for (char c : name) {
        switch (c) {
            case '\0':
                break;
            case '&':
                document += "&amp;";
                break;
            case '<':
                document += "&lt;";
                break;
            case '>':
                document += "&gt;";
                break;
            case '"':
                document += "&quot;";
                break;
            default:
                document += c;
        }
    }
}

// The text without NUL characters; the CDATA terminator is matched after they are gone, so
// that "]]\0>" cannot close the section once the NUL is removed.
void AppendCdataText(std::string& document, std::string_view text) {
    std::size_t closingBrackets = 0;  // "]" seen in a row just before, NULs skipped
    for (char c : text) {
        if (c == '\0') continue;
        if (c == '>' && closingBrackets >= 2) {
            document += kCdataSplit;
            closingBrackets = 0;
            continue;
        }
        closingBrackets = c == ']' ? closingBrackets + 1 : 0;
        document += c;
    }
}

std::size_t EscapedSizeBound(std::string_view name) {
    return name.size() * 6;  // "&quot;" is the longest replacement
}

}  // namespace

std::string BuildOrderDocument(std::vector<OrderFile>&& files) {
    std::size_t size = kDocumentStart.size() + kDocumentEnd.size();
    for (const OrderFile& file : files) {
        size += kNameStart.size() + kContentsStart.size() + kFileEnd.size();
        size += EscapedSizeBound(file.name);
        // Exact unless the text holds "]]>", which grows by the split's length each time.
        size += file.text.size();
    }
    std::string document;
    document.reserve(size);
    document += kDocumentStart;
    for (OrderFile& file : files) {
        document += kNameStart;
        AppendEscapedName(document, file.name);
        document += kContentsStart;
        AppendCdataText(document, file.text);
        document += kFileEnd;
        std::string().swap(file.text);
    }
    document += kDocumentEnd;
    return document;
}

}  // namespace trv
