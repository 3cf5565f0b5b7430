#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv::server {

struct LoggedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::string remoteAddress;
    int status = 0;
    std::size_t bodyBytes = 0;
};

// One line per request, for standard error. Every query value whose name is Password (in
// any letter case) is replaced by "***": the login address carries the dealer's password.
std::string FormatRequestLogLine(const LoggedRequest& request);

}  // namespace trv::server
