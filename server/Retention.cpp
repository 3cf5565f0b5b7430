#include "Retention.h"

namespace trv::server {

Retention::Retention(StoreContext& store, ListAnswers& listAnswers)
    : store_(store), db_(store.db()), listAnswers_(listAnswers) {}

PruneResult Retention::prune(const RetentionPolicy& policy) {
    const std::int64_t now = store_.now();
    auto lock = db_.lock();
    Transaction transaction(db_);
    PruneResult result;
    // What an upload staged and never finished (its server stopped in the middle) is no
    // order: it goes after a day, whatever the policy.
    Statement(db_, "DELETE FROM orders WHERE staged_in IS NOT NULL AND received_at < ?1")
        .bind(1, now - 24 * 60 * 60)
        .run();
    if (policy.orderSeconds) {
        Statement orders(db_, "DELETE FROM orders WHERE received_at < ?1 AND staged_in IS NULL");
        orders.bind(1, now - *policy.orderSeconds).run();
        result.orders = orders.changes();
    }
    if (policy.downloadSeconds) {
        // Only the contents go: the record of what was delivered and when stays. A pending
        // download is never touched, however old.
        Statement contents(db_,
                           "UPDATE downloads SET bytes = ?2 WHERE downloaded_at IS NOT NULL "
                           "AND downloaded_at < ?1 AND length(bytes) > 0");
        contents.bind(1, now - *policy.downloadSeconds).bindBlob(2, "").run();
        result.downloadContents = contents.changes();
    }
    result.listAnswers = listAnswers_.pruneListAnswers(std::nullopt);
    transaction.commit();
    return result;
}

}  // namespace trv::server
