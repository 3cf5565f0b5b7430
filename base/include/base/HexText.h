#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The bytes as lowercase hexadecimal digits, two per byte, most significant digit first.
std::string LowercaseHex(const unsigned char* bytes, std::size_t count);
std::string LowercaseHex(const std::vector<unsigned char>& bytes);

// The bytes that hexadecimal digits (either letter case, two per byte) stand for; nothing
// when the text holds anything else or an odd number of digits.
std::optional<std::vector<unsigned char>> BytesFromHex(std::string_view hex);

}  // namespace trv
