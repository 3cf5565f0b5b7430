#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

struct OrderDocumentError {
    std::string reason;  // for the dealer: what was wrong and where
};

// Reads the agent's order document (wire/OrderDocument.h). Line breaks inside contents are kept
// exactly as sent.
std::variant<std::vector<OrderFile>, OrderDocumentError> ParseOrderDocument(std::string_view body);

}  // namespace trv::server
