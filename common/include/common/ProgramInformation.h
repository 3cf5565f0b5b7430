#pragma once

// The two questions a person may ask a program from a terminal: its version and its usage.
// Only the exact lone words "--version" and "--help" ask them, so no command line the
// calling program sends (switches such as "/f F10") ever changes meaning.

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// "<program> <version>" for "--version", `usage` for "--help", nothing for any other
// command line.
std::optional<std::string> InformationText(int argc, const char* const* argv,
                                           std::string_view program, std::string_view usage);

}  // namespace trv
