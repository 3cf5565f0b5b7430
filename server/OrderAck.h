#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv::server {

struct OrderAck {
    std::string name;      // the order's name with the extension ".ACK"
    std::string contents;  // a few lines, LF-separated
};

OrderAck MakeOrderAck(std::string_view dealerId, std::string_view orderName, std::size_t orderBytes,
                      std::int64_t receivedAt);

}  // namespace trv::server
