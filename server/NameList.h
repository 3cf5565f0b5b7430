#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv::server {

// The body of the purge and marking requests: names, each followed by CR LF. A bare LF is
// accepted as well; empty lines carry no name.
std::vector<std::string> SplitNameList(std::string_view body);
// How many names SplitNameList would give, without copying them.
std::size_t CountNames(std::string_view body);

}  // namespace trv::server
