/*
 * Looks up and changes single values in INI text without disturbing the other lines. The text is
 * split into lines that are views of it, each with its own terminator; a lookup finds the
 * section's header and scans down to the next header, and a change replaces or inserts one line
 * and joins all of them again. The two functions for whole files wrap this: they read the bytes
 * into text and a form, bring the names into the file's encoding, and convert the result back.
 */
#include "IniText.h"

#include <vector>

#include "SettingsText.h"
#include "base/Text.h"

namespace trv {
namespace {

// The first `longest` characters of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, std::size_t longest) {
    std::size_t at = 0;
    // Each round passes one lead byte and the continuation bytes after it, so a character is never
    // cut in two: "éa" with `longest` 1 gives the two bytes of "é".
    for (std::size_t count = 0; at < text.size() && count < longest; ++count) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::string_view TrimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the file, its terminator kept apart so that untouched lines are written back
// exactly as they were.
struct Line {
    std::string_view text;
    std::string_view terminator;
};

// The lines point into `bytes`, which must outlive them. Only the last line can have an empty
// terminator, and a terminator at the very end starts no further line.
std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back({bytes, {}});
            break;
        }
        // CR LF counts as one terminator; taken as two it would put an empty line after every
        // line.
        const std::size_t terminatorLength =
            bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        lines.push_back({bytes.substr(0, end), bytes.substr(end, terminatorLength)});
        bytes.remove_prefix(end + terminatorLength);
    }
    return lines;
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    // Without a closing bracket `find` gives npos and the rest of the line is the name, so "[abc"
    // opens section abc. Text after the bracket is ignored.
    return TrimBlanks(line.substr(0, line.find(']')));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Splits at the first equals sign, so "a = b=c" has the key "a" and the value "b=c". A line
// without one is no entry.
std::optional<KeyValue> KeyValueOf(std::string_view line) {
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyValue{TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1))};
}

// Takes off one matching pair at most; a lone quote or two different ones stay part of the value.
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

// The result is a view into `text`, not into the local list of lines, so it is valid as long as
// the caller's text is. A second section of the same name is not searched.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key) {
    const std::vector<Line> lines = SplitLines(text);
    auto header = FindSection(lines, section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1; i < lines.size() && !SectionName(lines[i].text); ++i) {
        auto entry = KeyValueOf(lines[i].text);
        if (entry && EqualsIgnoringCase(entry->key, key)) return Unquote(entry->value);
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    // The line list holds views of this string and of `headerLine`, so both have to live until the
    // output is joined.
    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::vector<Line> lines = SplitLines(text);
    // Lines added end as the file's first line does (CR LF in a new file).
    const std::string_view lineEnd =
        lines.empty() || lines.front().terminator.empty() ? "\r\n" : lines.front().terminator;
    // The file's last line may end without a terminator: one is added before a line after it.
    auto endLine = [&](Line& line) {
        if (line.terminator.empty()) line.terminator = lineEnd;
    };
    auto header = FindSection(lines, section);
    const std::string headerLine = "[" + std::string(section) + "]";
    if (!header) {
        if (!lines.empty()) endLine(lines.back());
        lines.push_back({headerLine, lineEnd});
        lines.push_back({newLine, lineEnd});
    } else {
        // Starts at the header, so that in a section without entries the new line goes directly
        // beneath it.
        std::size_t lastEntry = *header;
        bool replaced = false;
        for (std::size_t i = *header + 1; i < lines.size() && !SectionName(lines[i].text); ++i) {
            auto entry = KeyValueOf(lines[i].text);
            if (entry && EqualsIgnoringCase(entry->key, key)) {
                // Only the text changes and the line keeps its terminator. Blanks and quotes
                // around the old value go with it.
                lines[i].text = newLine;
                replaced = true;
                break;
            }
            // Blank lines are passed over so that the gap before the next section stays below the
            // new entry: with the lines "[a]", "x=1", "" and "[b]", a new key in a goes to index
            // 2, before the empty line.
            if (!TrimBlanks(lines[i].text).empty()) lastEntry = i;
        }
        if (!replaced) {
            // When the last entry is also the file's last line it may lack a terminator, and the
            // new text would run on from it as "x=1y=2".
            endLine(lines[lastEntry]);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry) + 1,
                         Line{newLine, lineEnd});
        }
    }
    std::string out;
    out.reserve(text.size() + newLine.size() + headerLine.size() + 8);
    for (const Line& line : lines) {
        out += line.text;
        out += line.terminator;
    }
    return out;
}

std::string ReadIniFileValue(std::string bytes, const std::string& section, const std::string& key,
                             std::size_t longest, const TextCodec& codec) {
    const SettingsText file = ReadSettingsText(std::move(bytes));
    if (IsUnicodeForm(file.form)) {
        // The value found is a view into `file.text`, so it is copied into a string before `file`
        // goes.
        auto value = FindIniValue(file.text, section, key);
        return value ? std::string(FirstCharacters(*value, longest)) : "";
    }
    // In a code page file the names are converted to the file's encoding for the search, and only
    // the value found is converted back.
    auto value = FindIniValue(file.text, codec.fromUtf8(section), codec.fromUtf8(key));
    return value ? codec.toUtf8(value->substr(0, longest)) : "";
}

std::string WriteIniFileValue(std::string bytes, const std::string& section, const std::string& key,
                              const std::string& value, const TextCodec& codec) {
    const SettingsText file = ReadSettingsText(std::move(bytes));
    const bool unicode = IsUnicodeForm(file.form);
    // Names and value must be in the encoding of `file.text` before they are merged into it; the
    // form that was read is then used again for writing.
    auto inFile = [&](const std::string& text) { return unicode ? text : codec.fromUtf8(text); };
    return WriteSettingsText(file.form,
                             SetIniValue(file.text, inFile(section), inFile(key), inFile(value)));
}

bool SystemReadsSettings(std::string_view bytes) {
    const SettingsForm form = ReadSettingsText(std::string(bytes)).form;
    if (form == SettingsForm::Utf16LeMarked) return true;
    if (form != SettingsForm::Ansi) return false;
    // Looks for a CR with something other than LF after it: "a=1", CR, "b=2" is refused, while the
    // same text with CR LF or a plain LF passes.
    for (std::size_t at = bytes.find('\r'); at != std::string_view::npos;
         at = bytes.find('\r', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] != '\n') return false;
    }
    return true;
}

}  // namespace trv
