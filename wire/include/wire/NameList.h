#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trv::wire {

// The body of the purge and marking requests: the names of the files the agent stored, each
// exactly as the list gave it and followed by CR LF. No names give the empty text.
void AppendToNameList(std::string& list, std::string_view name);

// The names of a name list, in order. A bare LF ends a name as well; empty lines carry none.
std::vector<std::string> SplitNameList(std::string_view body);
// How many names SplitNameList would give, without copying them.
std::size_t CountNames(std::string_view body);

}  // namespace trv::wire
