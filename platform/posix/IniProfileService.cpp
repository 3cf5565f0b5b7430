#include "IniProfileService.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::posix {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the file, its terminator kept apart so that untouched lines are written back
// exactly as they were.
struct Line {
    std::string text;
    std::string terminator;
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        auto lf = bytes.find('\n');
        std::string_view body = bytes.substr(0, lf);
        const bool endsInLf = lf != std::string_view::npos;
        const bool endsInCr = !body.empty() && body.back() == '\r';
        if (endsInCr) body.remove_suffix(1);
        // Picked whole rather than built: GCC 12 warns falsely at -O3 about inserting into
        // a short string.
        const char* terminator = endsInLf ? (endsInCr ? "\r\n" : "\n") : (endsInCr ? "\r" : "");
        lines.push_back({std::string(body), terminator});
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    }
    return lines;
}

// Ends the line before one that is added after it. The file's last line may have no
// terminator, or a CR alone, which ends no line by itself.
void EndLine(Line& line) {
    if (!line.terminator.ends_with('\n')) line.terminator = "\r\n";
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    return TrimBlanks(line.substr(0, line.find(']')));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> KeyValueOf(std::string_view line) {
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyValue{TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

// The index of the first line of the first section called `section` (the header), if any.
std::optional<std::size_t> FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i].text);
        if (name && EqualsIgnoringCase(*name, section)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::string IniProfileService::readValue(const std::string& section, const std::string& key,
                                         const std::string& path, std::size_t longest) {
    if (path.empty() || !files_.exists(path)) return "";
    std::string bytes;
    try {
        bytes = files_.readFile(path);
    } catch (const Failure& failure) {
        // Removed since it was looked for: as missing as one that never was.
        if (failure.number() == error::kFileNotFound) return "";
        throw UnreadableSettings(path, failure);
    }
    const std::string ansiSection = codec_.fromUtf8(section);
    const std::string ansiKey = codec_.fromUtf8(key);
    std::vector<Line> lines = SplitLines(bytes);
    auto header = FindSection(lines, ansiSection);
    if (!header) return "";
    for (std::size_t i = *header + 1; i < lines.size() && !SectionName(lines[i].text); ++i) {
        auto entry = KeyValueOf(lines[i].text);
        if (entry && EqualsIgnoringCase(entry->key, ansiKey)) {
            std::string_view value = Unquote(entry->value);
            return codec_.toUtf8(value.substr(0, longest));
        }
    }
    return "";
}

bool IniProfileService::write(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& path) {
    if (path.empty()) return false;
    std::string bytes;
    try {
        if (files_.exists(path)) bytes = files_.readFile(path);
    } catch (const Failure&) {
        return false;
    }
    const std::string ansiSection = codec_.fromUtf8(section);
    const std::string ansiKey = codec_.fromUtf8(key);
    const std::string newLine = ansiKey + "=" + codec_.fromUtf8(value);

    std::vector<Line> lines = SplitLines(bytes);
    auto header = FindSection(lines, ansiSection);
    if (!header) {
        if (!lines.empty()) EndLine(lines.back());
        lines.push_back({"[" + ansiSection + "]", "\r\n"});
        lines.push_back({newLine, "\r\n"});
    } else {
        std::size_t lastEntry = *header;
        bool replaced = false;
        for (std::size_t i = *header + 1; i < lines.size() && !SectionName(lines[i].text); ++i) {
            auto entry = KeyValueOf(lines[i].text);
            if (entry && EqualsIgnoringCase(entry->key, ansiKey)) {
                lines[i].text = newLine;
                replaced = true;
                break;
            }
            if (!TrimBlanks(lines[i].text).empty()) lastEntry = i;
        }
        if (!replaced) {
            EndLine(lines[lastEntry]);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry) + 1,
                         Line{newLine, "\r\n"});
        }
    }

    std::string out;
    out.reserve(bytes.size() + newLine.size() + ansiSection.size() + 8);
    for (const Line& line : lines) out += line.text + line.terminator;
    try {
        files_.writeFileDurably(path, out);
    } catch (const Failure&) {
        return false;
    }
    return true;
}

}  // namespace trv::posix
