#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ListAnswers.h"
#include "StoreContext.h"
#include "StoreTypes.h"

namespace trv::server {

// The two queues a dealer's agent empties: acknowledgements and downloads. Both are served
// the same way (a list answer hands out the oldest entries, a confirmation settles the ones
// it handed out); they differ in their table, their columns, and what settling does.
class QueueRecords {
  public:
    QueueRecords(StoreContext& store, ListAnswers& listAnswers);

    // Queues an acknowledgement; the caller holds the lock and a transaction that locked the
    // dealer.
    static void InsertAck(Database& db, std::string_view dealerId, std::string_view name,
                          std::string_view contents, std::int64_t now);

    void queueAck(std::string_view dealerId, std::string_view name, std::string_view contents);
    // Queues {name, contents} pairs in order, all or none.
    void queueAcks(std::string_view dealerId,
                   const std::vector<std::pair<std::string, std::string>>& acks);
    // The list answer: the dealer's oldest acknowledgements, at most limit of them, recorded
    // as handed out in the same transaction that reads them.
    std::vector<QueuedAck> serveAcks(std::string_view dealerId, std::size_t limit);
    // Everything queued for the dealer, handed out or not (for the command line).
    std::vector<QueuedAck> pendingAcks(std::string_view dealerId);
    // Removes the dealer's acknowledgements with the given names that a list answer handed
    // out; one queued since then stays for the next list. Returns how many went.
    int purgeAcks(std::string_view dealerId, const std::vector<std::string>& names);

    void queueDownload(std::string_view dealerId, std::string_view storedName,
                       std::string_view bytes, std::string_view description);
    // The list answer, as serveAcks does it for acknowledgements, and also at most `maxBytes`
    // of file contents in all, except that the oldest waiting download always goes, however
    // large: the agent takes what the answer carries and asks again on its next poll.
    std::vector<QueuedDownload> serveDownloads(std::string_view dealerId, std::size_t limit,
                                               std::optional<std::uint64_t> maxBytes);
    std::vector<QueuedDownload> pendingDownloads(std::string_view dealerId);
    std::vector<QueuedDownload> allDownloads(std::string_view dealerId);
    // Marks the dealer's pending downloads with the given names that a list answer handed
    // out; returns how many changed.
    int markDownloads(std::string_view dealerId, const std::vector<std::string>& names);

  private:
    // Runs `settle` (the dealer ?1, a name ?2, and `now` as ?3 when given) for each name in
    // one transaction that locked the dealer; lets go of the list answers no entry needs any
    // more. Returns how many rows changed; 0 when there is no such dealer.
    int settleServed(std::string_view dealerId, const std::vector<std::string>& names,
                     const std::string& settle, std::optional<std::int64_t> now);

    StoreContext& store_;
    Database& db_;
    ListAnswers& listAnswers_;
};

}  // namespace trv::server
