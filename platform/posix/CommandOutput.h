#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trv::posix {

// Runs a program with an argument vector (no shell) and returns what it wrote to its
// standard output, or nothing when it cannot be started, fails, or takes longer than
// `limit` (it is then killed). Its standard error is discarded.
std::optional<std::string> ReadCommandOutput(const std::vector<std::string>& command,
                                             std::chrono::milliseconds limit);

}  // namespace trv::posix
