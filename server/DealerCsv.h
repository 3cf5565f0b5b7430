#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

// One dealer of an import, with the line it came from.
struct DealerRecord {
    int line = 0;
    std::string id;
    std::string password;
    AccountState account = AccountState::Active;
    CreditState credit = CreditState::Ok;
};

struct DealerCsv {
    std::vector<DealerRecord> dealers;
    // "line N: what is wrong", in line order; the import takes nothing while there are any.
    std::vector<std::string> errors;
};

// Reads "identifier,password,account,credit" lines (RFC 4180: a field in double quotes may
// hold commas, line breaks and doubled quotes; CR LF or LF). Account and credit may be left
// empty or out (active, ok). A first line that names the columns is skipped, as are blank
// lines. Identifiers must be unique (letter case aside) and hold no control characters;
// passwords must not be empty.
DealerCsv ParseDealerCsv(std::string_view text);

}  // namespace trv::server
