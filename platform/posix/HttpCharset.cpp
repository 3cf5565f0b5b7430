#include "HttpCharset.h"

#include "IconvConverter.h"
#include "common/Text.h"

namespace trv::posix {

std::string DecodeBody(std::string bytes, const std::string& charset) {
    if (charset.empty() || StartsWithIgnoringCase(charset, "utf-8") ||
        StartsWithIgnoringCase(charset, "utf8")) {
        return bytes;
    }
    IconvConverter converter("UTF-8", charset);
    if (!converter.valid()) return bytes;
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const std::size_t used = converter.convert(rest, text);
        if (used == rest.size()) break;
        text += "\xEF\xBF\xBD";  // U+FFFD for a byte the charset cannot decode
        rest.remove_prefix(used + 1);
    }
    return text;
}

}  // namespace trv::posix
