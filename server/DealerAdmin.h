#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "DealerCsv.h"
#include "TrvStore.h"

namespace trv::server {

// A dealer as the operator's list shows it.
struct DealerSummary {
    std::string id;
    AccountState account = AccountState::Active;
    CreditState credit = CreditState::Ok;
    std::optional<std::int64_t> lastLoginAt;
    std::int64_t acksWaiting = 0;       // queued, not yet purged by the agent
    std::int64_t downloadsWaiting = 0;  // pending, not yet marked by the agent
};

// Every dealer, by identifier.
std::vector<DealerSummary> ListDealers(Database& db);

// What went with a removed dealer.
struct RemovedDealer {
    std::int64_t orders = 0;
    std::int64_t acks = 0;
    std::int64_t downloads = 0;
};

// Thrown by RemoveDealer for a dealer whose received orders were not to be deleted.
struct DealerHasOrders : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deletes the dealer and everything the server keeps for it (its queued acknowledgements and
// downloads, which no agent could fetch any more, its sessions, upload keys and list
// answers), in one transaction. Received orders go too only with deleteOrders; otherwise a
// dealer that has any is left as it is (DealerHasOrders). Nothing when there is no such
// dealer.
std::optional<RemovedDealer> RemoveDealer(Database& db, std::string_view id, bool deleteOrders);

// Thrown by ImportDealers with one "line N: ..." text per fault.
struct ImportRefused : std::runtime_error {
    ImportRefused(std::vector<std::string> faults);
    std::vector<std::string> faults;
};

// Adds every dealer in one transaction, or none: a dealer that exists already is a fault of
// its line. The passwords are hashed before the transaction, on every core, so the
// database is held only for the inserts.
void ImportDealers(Database& db, const std::vector<DealerRecord>& dealers);

}  // namespace trv::server
