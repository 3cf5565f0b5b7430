#pragma once

#include <string_view>

#include "ExchangePaths.h"

namespace trv::server {

// The exchange's name in the log and the metrics: authenticate, online_status, upload, ...
std::string_view ExchangeName(Exchange exchange);

}  // namespace trv::server
