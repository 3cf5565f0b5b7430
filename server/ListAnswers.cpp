#include "ListAnswers.h"

#include <stdexcept>

namespace trv::server {

ListAnswers::ListAnswers(StoreContext& store) : store_(store), db_(store.db()) {}

std::int64_t ListAnswers::recordListAnswer(std::string_view dealerId, std::string_view list,
                                           const std::vector<std::int64_t>& rowIds) {
    Statement insert(db_,
                     "INSERT INTO list_answers (dealer_id, list, served_at, records) "
                     "VALUES (?1, ?2, ?3, ?4) RETURNING id");
    insert.bind(1, dealerId)
        .bind(2, list)
        .bind(3, store_.now())
        .bind(4, static_cast<std::int64_t>(rowIds.size()));
    if (!insert.step()) throw std::runtime_error("a list answer was not recorded");
    const std::int64_t answer = insert.integer(0);
    while (insert.step()) {
    }
    // The table name comes from this file, never from a request.
    Statement mark(db_, "UPDATE " + std::string(list) + " SET served_in = ?1 WHERE id = ?2");
    for (std::int64_t id : rowIds) {
        mark.bind(1, answer).bind(2, id).run();
        mark.reset();
    }
    return answer;
}

void ListAnswers::serveList(std::string_view dealerId, std::string_view list,
                            const std::string& select, std::size_t limit,
                            std::optional<std::int64_t> maxBytes,
                            const std::function<std::int64_t(Statement&)>& takeRow) {
    auto bindBudget = [&maxBytes](Statement& statement) {
        if (maxBytes) statement.bind(3, *maxBytes);
    };
    auto lock = db_.lock();
    // Most polls find the queue empty. That is seen by one read of its own, a read-only
    // transaction that neither waits for a writer nor makes one wait, and nothing is recorded.
    {
        Statement probe(db_, select);
        probe.bind(1, dealerId).bind(2, std::int64_t{1});
        bindBudget(probe);
        if (!probe.step()) return;
    }
    Transaction transaction(db_);
    store_.lockDealer(dealerId);
    Statement query(db_, select);
    query.bind(1, dealerId).bind(2, static_cast<std::int64_t>(limit));
    bindBudget(query);
    std::vector<std::int64_t> ids;
    while (query.step()) ids.push_back(takeRow(query));
    if (!ids.empty()) recordListAnswer(dealerId, list, ids);
    transaction.commit();
}

std::int64_t ListAnswers::pruneListAnswers(std::optional<std::string_view> dealerId) {
    // Confirmations ask only whether an entry was handed out, which the entry itself records;
    // an answer that no entry refers to any more is history nothing will read.
    Statement prune(db_,
                    "DELETE FROM list_answers WHERE (CAST(?1 AS TEXT) IS NULL OR dealer_id = ?1) "
                    "AND NOT EXISTS (SELECT 1 FROM acks WHERE acks.served_in = list_answers.id) "
                    "AND NOT EXISTS "
                    "(SELECT 1 FROM downloads WHERE downloads.served_in = list_answers.id)");
    if (dealerId) {
        prune.bind(1, *dealerId);
    } else {
        prune.bindNull(1);
    }
    prune.run();
    return prune.changes();
}

std::int64_t ListAnswers::listAnswerCount() {
    auto lock = db_.lock();
    Statement query(db_, "SELECT COUNT(*) FROM list_answers");
    return query.step() ? query.integer(0) : 0;
}

}  // namespace trv::server
