#pragma once

#include <cstdint>
#include <string>

namespace trv::win32 {

// The system's own text for an error code, without the trailing line break.
std::string SystemErrorText(std::uint32_t code);

// Throws the Failure the programs know for a file-system error code (2 becomes "File not
// found" 53, 5 "Permission denied" 70, ...), naming the path and the system's own text.
[[noreturn]] void ThrowFileFailure(std::uint32_t code, const std::string& source,
                                   const std::string& path);

}  // namespace trv::win32
