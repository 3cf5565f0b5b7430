/*
 * Reads phonebook text into entries of raw lines, finds and replaces entries, and writes the text
 * back. Lines are split into key and value only when value() asks, so unknown keys, blank lines
 * and their order survive a round trip. RasSimulator also keeps its dial parameters in this
 * format.
 */
#include "PhonebookFile.h"

#include <algorithm>

#include "base/Text.h"

namespace trv::rassim {

PhonebookFile PhonebookFile::parse(std::string_view bytes) {
    PhonebookFile file;
    Entry* current = nullptr;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            file.entries_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            // Taken anew after each push_back, since growing the vector may move the entries and
            // leave an older pointer dangling.
            current = &file.entries_.back();
        } else if (current) {
            current->lines.emplace_back(line);
        } else {
            file.preamble_.emplace_back(line);
        }
    }
    return file;
}

std::string PhonebookFile::serialize() const {
    std::string out;
    for (const auto& line : preamble_) out += line + "\r\n";
    for (const auto& entry : entries_) {
        out += "[" + entry.name + "]\r\n";
        for (const auto& line : entry.lines) out += line + "\r\n";
    }
    return out;
}

const PhonebookFile::Entry* PhonebookFile::find(std::string_view name) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return EqualsIgnoringCase(entry.name, name);
    });
    return it == entries_.end() ? nullptr : &*it;
}

void PhonebookFile::put(Entry entry) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& existing) {
        return EqualsIgnoringCase(existing.name, entry.name);
    });
    if (it == entries_.end()) {
        entries_.push_back(std::move(entry));
    } else {
        // Only the lines are replaced; the name keeps the spelling it already had in the file.
        it->lines = std::move(entry.lines);
    }
}

std::optional<std::string> PhonebookFile::value(const Entry& entry, std::string_view key) {
    for (const auto& line : entry.lines) {
        const auto equals = line.find('=');
        // Splits at the first equals sign, so a value may contain others: "Password=a=b" gives
        // "a=b". Spaces are not trimmed.
        if (equals != std::string::npos && EqualsIgnoringCase(line.substr(0, equals), key)) {
            return line.substr(equals + 1);
        }
    }
    return std::nullopt;
}

bool IsValidEntryName(std::string_view name) {
    if (name.find_first_not_of(' ') == std::string_view::npos) return false;
    return name.find_first_of("[]\r\n") == std::string_view::npos;
}

}  // namespace trv::rassim
