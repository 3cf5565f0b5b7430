/*
 * Builds the store's parts around one shared context, and the tables under the connection's lock.
 */
#include "TrvStore.h"

#include "StoreSchema.h"

namespace trv::server {

// Declaration order matters: context_ and listAnswers_ must be built before the parts that receive
// them.
TrvStore::TrvStore(Database& db, std::int64_t idleSeconds, Clock clock,
                   PasswordCheckSettings passwordChecks)
    : context_(db, idleSeconds, std::move(clock)),
      dealers_(context_, std::move(passwordChecks)),
      orders_(context_),
      listAnswers_(context_),
      queues_(context_, listAnswers_),
      retention_(context_, listAnswers_) {}

void TrvStore::createSchema(Database& db) {
    auto lock = db.lock();
    CreateStoreSchema(db);
}

}  // namespace trv::server
