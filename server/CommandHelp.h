#pragma once

#include <string>
#include <string_view>

namespace trv::server {

// What `trv-server --help` prints: every command in a line or two.
std::string_view Usage();
// What `trv-server help COMMAND` and `COMMAND --help` print; the command must be one of
// Usage()'s.
std::string CommandHelp(std::string_view command);

}  // namespace trv::server
