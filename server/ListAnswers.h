#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreContext.h"

namespace trv::server {

// The record of which queued rows each list answer handed out, so that the agent's
// confirmations can tell a handed-out entry from one queued since.
class ListAnswers {
  public:
    explicit ListAnswers(StoreContext& store);

    // One list answer of the table `list`: the rows `select` picks for the dealer (?1), at
    // most `limit` (?2) and, when the select takes one, within `maxBytes` (?3), each handed to
    // `takeRow`, which returns its row id; the rows are recorded as served by this answer.
    void serveList(std::string_view dealerId, std::string_view list, const std::string& select,
                   std::size_t limit, std::optional<std::int64_t> maxBytes,
                   const std::function<std::int64_t(Statement&)>& takeRow);
    // Deletes the list answers (of one dealer, or of all) that no entry refers to; the caller
    // holds the lock and a transaction. Returns how many went.
    std::int64_t pruneListAnswers(std::optional<std::string_view> dealerId);
    // How many list answers are kept (for the tests).
    std::int64_t listAnswerCount();

  private:
    // Records one list answer and the rows it carried; the caller holds the lock and a
    // transaction.
    std::int64_t recordListAnswer(std::string_view dealerId, std::string_view list,
                                  const std::vector<std::int64_t>& rowIds);

    StoreContext& store_;
    Database& db_;
};

}  // namespace trv::server
