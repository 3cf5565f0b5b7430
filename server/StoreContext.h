#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Database.h"
#include "StoreTypes.h"

namespace trv::server {

// What every part of the store shares: the database, its clock and the session rule. The
// parts hold a reference to one context, which the store's front owns.
class StoreContext {
  public:
    // clock: empty takes the database's clock, which every server process on the database
    // shares. idleSeconds: see TrvStore.
    StoreContext(Database& db, std::int64_t idleSeconds, Clock clock);

    Database& db() { return db_; }
    std::int64_t now() const { return clock_(); }
    // Whether a session with these values is still open (not idle for too long).
    bool sessionAlive(bool active, std::optional<std::int64_t> lastActivityAt) const;
    // The caller holds the lock: throws when there is no such dealer.
    void requireDealer(std::string_view id);
    // In a write transaction: waits for the dealer's other writers (see Database::lockDealer);
    // throws when there is no such dealer.
    void lockDealer(std::string_view id);

  private:
    Database& db_;
    std::int64_t idleSeconds_;
    Clock clock_;
};

}  // namespace trv::server
