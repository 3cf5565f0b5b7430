#pragma once

#include <string>
#include <string_view>

#include "RunRequest.h"

namespace trv {

// Fills a run request from the argument string (the command line without the program's
// own name). Throws a Failure when a switch stands last with no value after it, or when a
// value would start beyond character position 32 767.
RunRequest ParseArguments(std::string_view arguments, const std::string& programTitle);

}  // namespace trv
