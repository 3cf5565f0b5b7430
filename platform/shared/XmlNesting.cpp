#include "XmlNesting.h"

#include <cstddef>

#include "platform/XmlDocument.h"

namespace trv {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// Where the tag that begins at `at` ends (its ">"), past any quoted attribute value, which may
// hold a ">" of its own.
std::size_t EndOfTag(std::string_view text, std::size_t at) {
    for (at = text.find_first_of("\"'>", at); at != kNotFound;
         at = text.find_first_of("\"'>", at)) {
        if (text[at] == '>') return at;
        at = text.find(text[at], at + 1);
        if (at == kNotFound) return kNotFound;
        ++at;
    }
    return kNotFound;
}

}  // namespace

std::optional<std::string> NestingRefusal(std::string_view text) {
    std::size_t depth = 0;
    std::size_t at = text.find('<');
    while (at != kNotFound) {
        const std::string_view rest = text.substr(at);
        // Markup that opens no element, and whose content may look like tags.
        std::string_view end = rest.starts_with("<!--")        ? "-->"
                               : rest.starts_with("<![CDATA[") ? "]]>"
                               : rest.starts_with("<?")        ? "?>"
                                                               : "";
        std::size_t close;
        if (!end.empty()) {
            close = text.find(end, at + 2);
            if (close != kNotFound) close += end.size() - 1;
        } else {
            close = EndOfTag(text, at + 1);
            if (close == kNotFound) break;
            if (rest.starts_with("</")) {
                if (depth > 0) --depth;
            } else if (!rest.starts_with("<!")) {
                // An empty element is as deep as one with content, as the list readers
                // count it; it only leaves no level open after it.
                if (depth + 1 > kMaxXmlElementDepth) {
                    return "Elements are nested deeper than " +
                           std::to_string(kMaxXmlElementDepth) + " levels";
                }
                if (text[close - 1] != '/') ++depth;
            }
        }
        if (close == kNotFound) break;
        at = text.find('<', close + 1);
    }
    return std::nullopt;
}

}  // namespace trv
