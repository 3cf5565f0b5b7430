/*
 * Writes and reads lists of names, one to a line; the writer ends lines with CR LF, while the
 * readers also take a bare LF and skip empty lines.
 */
#include "wire/NameList.h"

namespace trv::wire {

void AppendToNameList(std::string& list, std::string_view name) {
    list += name;
    list += "\r\n";
}

std::vector<std::string> SplitNameList(std::string_view body) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) names.emplace_back(line);
        // Without a final LF, end is the body's size, so start moves past it and the loop stops.
        start = end + 1;
    }
    return names;
}

// Counts without building strings. Its idea of an empty line must match SplitNameList, or the
// count and the list disagree.
std::size_t CountNames(std::string_view body) {
    std::size_t names = 0;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::size_t length = end - start;
        // A line of a lone CR is empty once its line end is gone.
        if (length > 1 || (length == 1 && body[start] != '\r')) ++names;
        start = end + 1;
    }
    return names;
}

}  // namespace trv::wire
