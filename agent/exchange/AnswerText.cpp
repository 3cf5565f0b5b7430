#include "AnswerText.h"

#include <algorithm>

#include "base/Text.h"

namespace trv::agent {

std::string DropFirstCharacter(std::string_view text) {
    if (text.empty()) return "";
    // Starts past the lead byte, then skips UTF-8 continuation bytes (10xxxxxx): for C3 BC 41 it
    // stops at 2, leaving 41.
    std::size_t next = 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    return std::string(text.substr(next));
}

std::string WithCrLfLineBreaks(std::string_view text) {
    if (text.find('\r') != std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Whole runs between line feeds at a time rather than character by character.
    for (std::size_t at = 0; at < text.size();) {
        // Clamping npos to the size lets a last run without a line feed be appended before the
        // loop ends.
        const std::size_t lineFeed = std::min(text.find('\n', at), text.size());
        out.append(text.substr(at, lineFeed - at));
        if (lineFeed == text.size()) break;
        out += "\r\n";
        at = lineFeed + 1;
    }
    return out;
}

std::string WithCrLfLineBreaks(std::string&& text) {
    if (text.find('\r') != std::string::npos) return std::move(text);
    std::string out = WithCrLfLineBreaks(std::string_view(text));
    std::string().swap(text);  // gives its memory back, as assigning "" would not
    return out;
}

std::optional<bool> ReadBoolean(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (EqualsIgnoringCase(text, "True")) return true;
    if (EqualsIgnoringCase(text, "False")) return false;

    std::string_view number = text;
    if (!number.empty() && (number.front() == '-' || number.front() == '+'))
        number.remove_prefix(1);
    bool digits = false, nonZero = false, point = false;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            digits = true;
            nonZero = nonZero || c != '0';
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Empty text, a lone sign or "." has no digit and gives nothing; "-0.0" gives false, "0.5"
    // true.
    if (!digits) return std::nullopt;
    return nonZero;
}

}  // namespace trv::agent
