#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "PhonebookFile.h"

namespace trv::rassim {

// The phonebook lines that store the properties of a RASENTRYA structure of `size` bytes,
// and the way back. Only the properties a phonebook file keeps come back.
std::vector<std::string> EntryLines(std::span<const std::uint8_t> entry);
void FillEntry(const PhonebookFile::Entry& stored, std::span<std::uint8_t> entry);

}  // namespace trv::rassim
