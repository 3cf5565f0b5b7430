#include "FileNameIndex.h"

#include "base/Text.h"

namespace trv::agent {
namespace {

std::string_view WithoutDroppedEnd(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// FNV-1a over the name's key, without making the key.
std::uint32_t KeyHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : WithoutDroppedEnd(name)) {
        hash ^= static_cast<unsigned char>(UpperAscii(c));
        hash *= 16777619u;
    }
    return hash;
}

bool SameKey(std::string_view a, std::string_view b) {
    return EqualsIgnoringCase(WithoutDroppedEnd(a), WithoutDroppedEnd(b));
}

}  // namespace

std::string NameKey(std::string_view name) {
    return ToUpperAscii(WithoutDroppedEnd(name));
}

std::string NumberedName(std::string name, std::size_t number) {
    name.resize(WithoutDroppedEnd(name).size());
    const std::size_t dot = name.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stemEnd) + " (" + std::to_string(number) + ")" + name.substr(stemEnd);
}

// The place that holds `name`, or the empty one where it would go.
std::size_t FileNameIndex::at(std::uint32_t hash, std::string_view name) const {
    const std::size_t mask = numbers_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (numbers_[i] == kEmpty || SameKey(nameOf_(numbers_[i]), name)) return i;
    }
}

void FileNameIndex::grow() {
    std::vector<std::uint32_t> old = std::move(numbers_);
    numbers_.assign(old.empty() ? 64 : old.size() * 2, kEmpty);
    for (const std::uint32_t number : old) {
        if (number == kEmpty) continue;
        const std::string name = nameOf_(number);
        numbers_[at(KeyHash(name), name)] = number;
    }
}

void FileNameIndex::add(std::string_view name, std::size_t number) {
    if ((count_ + 1) * 2 > numbers_.size()) grow();
    std::uint32_t& place = numbers_[at(KeyHash(name), name)];
    if (place != kEmpty) return;
    place = static_cast<std::uint32_t>(number);
    ++count_;
}

std::optional<std::size_t> FileNameIndex::find(std::string_view name) const {
    if (numbers_.empty()) return std::nullopt;
    const std::uint32_t number = numbers_[at(KeyHash(name), name)];
    if (number == kEmpty) return std::nullopt;
    return number;
}

}  // namespace trv::agent
