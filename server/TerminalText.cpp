#include "TerminalText.h"

#include <cstdio>

namespace trv::server {

std::string TerminalSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    char escaped[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            safe += escaped;
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F in UTF-8: C1 controls, which terminals take as escapes too.
            std::snprintf(escaped, sizeof escaped, "\\u00%02X",
                          static_cast<unsigned char>(text[++i]));
            safe += escaped;
        } else if (byte >= 0x80 && byte <= 0x9F) {
            // A lone C1 byte, which 8-bit terminals read as a control.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            safe += escaped;
        } else {
            safe += text[i];
        }
    }
    return safe;
}

}  // namespace trv::server
