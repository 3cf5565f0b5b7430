#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::agent {

// A name as Windows compares names in a folder: letter case ignored, and the dots and blanks
// it drops from a name's end dropped too. Two names with the same key are one file there, so
// they are kept apart on every system alike.
std::string NameKey(std::string_view name);

// "PRICES.DAT" as its `number`th copy: "PRICES (2).DAT". The dots and blanks that Windows
// drops from a name's end are dropped first, so the copy has the same name everywhere.
std::string NumberedName(std::string name, std::size_t number);

// Numbered files found by their names, by NameKey. It holds only the numbers (a list may name
// a hundred thousand files); the names themselves are asked of `nameOf`.
class FileNameIndex {
  public:
    using NameOf = std::function<std::string(std::size_t number)>;

    explicit FileNameIndex(NameOf nameOf) : nameOf_(std::move(nameOf)) {}

    // Adds file `number` under `name`; a name already there keeps its first file.
    void add(std::string_view name, std::size_t number);
    // The file of that name, if any.
    std::optional<std::size_t> find(std::string_view name) const;

  private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::size_t at(std::uint32_t hash, std::string_view name) const;
    void grow();

    NameOf nameOf_;
    std::vector<std::uint32_t> numbers_;  // open addressing, never more than half full
    std::size_t count_ = 0;
};

}  // namespace trv::agent
