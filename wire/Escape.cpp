#include "wire/Escape.h"

namespace trv::wire {

void AppendEscaped(std::string& out, std::string_view text, const EscapeTable& table) {
    // The runs between replaced bytes are copied whole: most of a text stands for itself.
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!table.replaces(text[at])) continue;
        out.append(text.substr(runStart, at - runStart));
        out.append(table.replacement(text[at]));
        runStart = at + 1;
    }
    out.append(text.substr(runStart));
}

std::string Escaped(std::string_view text, const EscapeTable& table) {
    std::string escaped;
    escaped.reserve(text.size());
    AppendEscaped(escaped, text, table);
    return escaped;
}

}  // namespace trv::wire
