#pragma once

#include <cstddef>
#include <string>

namespace trv::server {

// Raises the process's soft limit of open files to its hard limit. Returns a warning when
// the limit it ends with is below wanted (each connection takes one descriptor), else empty
// text.
std::string RaiseOpenFileLimit(std::size_t wanted);

}  // namespace trv::server
