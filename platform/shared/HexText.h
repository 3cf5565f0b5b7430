#pragma once

#include <cstddef>
#include <string>

namespace trv {

// The bytes as lowercase hexadecimal digits, two per byte, most significant digit first.
std::string LowercaseHex(const unsigned char* bytes, std::size_t count);

}  // namespace trv
