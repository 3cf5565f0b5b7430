#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::rassim {

// A phonebook file in the dial-up service's text format: entries as bracketed names, each
// followed by its key=value lines (blank lines and the device subsections included).
// Entry names and keys match without regard to letter case. Text is kept as ANSI bytes;
// lines the simulator does not touch are written back as they were read.
class PhonebookFile {
  public:
    struct Entry {
        std::string name;
        std::vector<std::string> lines;  // the lines after "[name]", without line ends
    };

    static PhonebookFile parse(std::string_view bytes);
    // Every line ends in CR LF.
    std::string serialize() const;

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(std::string_view name) const;
    // Replaces the lines of the entry of that name (keeping its place) or appends it.
    void put(Entry entry);

    // The value of the first `key=` line of the entry, or nothing.
    static std::optional<std::string> value(const Entry& entry, std::string_view key);

  private:
    std::vector<std::string> preamble_;  // lines before the first entry
    std::vector<Entry> entries_;
};

// Entry names the file format can hold: not empty, no brackets, no line breaks.
bool IsValidEntryName(std::string_view name);

}  // namespace trv::rassim
