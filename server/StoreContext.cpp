/*
 * Settles which clock the store reads, judges from it whether a session is still open, and turns a
 * missing dealer into an exception.
 */
#include "StoreContext.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace trv::server {

StoreContext::StoreContext(Database& db, std::int64_t idleSeconds, Clock clock)
    : db_(db),
      idleSeconds_(idleSeconds),
      clock_(clock ? std::move(clock) : Clock([&db] { return db.now(); })) {}

bool StoreContext::sessionAlive(bool active, std::optional<std::int64_t> lastActivityAt) const {
    if (!active || !lastActivityAt) return false;
    // A limit of zero or less never expires a session; with 600, activity 599 seconds ago still
    // counts and 600 does not.
    return idleSeconds_ <= 0 || clock_() - *lastActivityAt < idleSeconds_;
}

void StoreContext::requireDealer(std::string_view id) {
    if (Statement find(db_, "SELECT 1 FROM dealers WHERE id = ?1"); !find.bind(1, id).step()) {
        throw std::runtime_error("no dealer " + std::string(id));
    }
}

void StoreContext::lockDealer(std::string_view id) {
    if (!db_.lockDealer(id)) throw std::runtime_error("no dealer " + std::string(id));
}

}  // namespace trv::server
