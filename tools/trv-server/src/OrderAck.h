#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

struct OrderAck {
    std::string name;      // the order's name with the extension ".ACK"
    std::string contents;  // a few lines, LF-separated
};

OrderAck MakeOrderAck(std::string_view dealer_id, std::string_view order_name,
                      std::size_t order_bytes, std::int64_t received_at);

}  // namespace trv
