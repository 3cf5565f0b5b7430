#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Database.h"
#include "DealerRecords.h"
#include "ListAnswers.h"
#include "OrderRecords.h"
#include "PasswordCheckCache.h"
#include "QueueRecords.h"
#include "Retention.h"
#include "StoreContext.h"
#include "StoreTypes.h"

namespace trv::server {

// The server's record: dealers and their sessions, received orders, and the acknowledgement
// and download queues, in SQLite or PostgreSQL. Every method takes the connection's lock for
// its statements only (no password check or document work happens under it), so one store
// serves all handler threads; with PostgreSQL, several server processes share one database.
// Dealer IDs are matched without regard to letter case.
//
// This front only forwards; each concern is a class of its own, where its methods are
// described: DealerRecords (dealers, sessions, password checks), OrderRecords (orders and
// upload keys), QueueRecords (the acknowledgement and download queues), ListAnswers (what a
// list answer handed out) and Retention (pruning).
class TrvStore {
  public:
    // idleSeconds: a session with no login or web application activity for this long counts
    // as logged off; 0 keeps sessions until an explicit log-off.
    // passwordChecks: how long a checked password is remembered and how many full checks of
    // unknown passwords a dealer may cause.
    // clock: empty takes the database's clock, which every server process on the database
    // shares.
    TrvStore(Database& db, std::int64_t idleSeconds, Clock clock = {},
             PasswordCheckSettings passwordChecks = {});

    // Creates what is missing of the tables, columns and indexes.
    static void createSchema(Database& db);

    void addDealer(std::string_view id, std::string_view password, AccountState account,
                   CreditState credit) {
        dealers_.addDealer(id, password, account, credit);
    }
    bool updateDealer(std::string_view id, std::optional<AccountState> account,
                      std::optional<CreditState> credit, std::optional<std::string> password) {
        return dealers_.updateDealer(id, account, credit, std::move(password));
    }
    std::optional<Dealer> findDealer(std::string_view id) { return dealers_.findDealer(id); }
    bool checkPassword(std::string_view id, std::string_view password) {
        return dealers_.checkPassword(id, password);
    }
    std::optional<std::string> canonicalId(std::string_view id) { return dealers_.canonicalId(id); }
    LoginOutcome login(std::string_view id, std::string_view password, const LoginDetails& details,
                       std::string_view address = {}) {
        return dealers_.login(id, password, details, address);
    }
    LoginOutcome recordLogin(std::string_view id, const LoginDetails& details,
                             std::string_view address) {
        return dealers_.recordLogin(id, details, address);
    }
    std::optional<std::string> sessionDealer(std::string_view id, std::string_view address) {
        return dealers_.sessionDealer(id, address);
    }
    void setKeptCheckSeconds(std::int64_t seconds) { dealers_.setKeptCheckSeconds(seconds); }
    void setDealerStorageLimit(std::uint64_t bytes) { orders_.setDealerStorageLimit(bytes); }
    bool isOnline(std::string_view id) { return dealers_.isOnline(id); }
    std::string touchSession(std::string_view id) { return dealers_.touchSession(id); }
    bool logOff(std::string_view id) { return dealers_.logOff(id); }
    bool logOffWithToken(std::string_view id, std::string_view token) {
        return dealers_.logOffWithToken(id, token);
    }

    void storeOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                     bool queueOrderAcks) {
        orders_.storeOrders(dealerId, files, queueOrderAcks);
    }
    std::optional<UploadResult> findUpload(std::string_view dealerId, const UploadKey& key,
                                           std::int64_t retentionSeconds) {
        return orders_.findUpload(dealerId, key, retentionSeconds);
    }
    UploadResult storeUpload(std::string_view dealerId, const std::vector<OrderFile>& files,
                             bool queueOrderAcks, const UploadKey& key, const UploadAnswer& answer,
                             std::int64_t retentionSeconds) {
        return orders_.storeUpload(dealerId, files, queueOrderAcks, key, answer, retentionSeconds);
    }
    std::int64_t uploadKeyCount() { return orders_.uploadKeyCount(); }
    std::vector<StoredOrder> listOrders(std::optional<std::string> dealerId) {
        return orders_.listOrders(std::move(dealerId));
    }

    void queueAck(std::string_view dealerId, std::string_view name, std::string_view contents) {
        queues_.queueAck(dealerId, name, contents);
    }
    void queueAcks(std::string_view dealerId,
                   const std::vector<std::pair<std::string, std::string>>& acks) {
        queues_.queueAcks(dealerId, acks);
    }
    std::vector<QueuedAck> serveAcks(std::string_view dealerId, std::size_t limit) {
        return queues_.serveAcks(dealerId, limit);
    }
    std::vector<QueuedAck> pendingAcks(std::string_view dealerId) {
        return queues_.pendingAcks(dealerId);
    }
    int purgeAcks(std::string_view dealerId, const std::vector<std::string>& names) {
        return queues_.purgeAcks(dealerId, names);
    }

    void queueDownload(std::string_view dealerId, std::string_view storedName,
                       std::string_view bytes, std::string_view description) {
        queues_.queueDownload(dealerId, storedName, bytes, description);
    }
    std::vector<QueuedDownload> serveDownloads(std::string_view dealerId, std::size_t limit,
                                               std::optional<std::uint64_t> maxBytes = {}) {
        return queues_.serveDownloads(dealerId, limit, maxBytes);
    }
    std::vector<QueuedDownload> pendingDownloads(std::string_view dealerId) {
        return queues_.pendingDownloads(dealerId);
    }
    std::vector<QueuedDownload> allDownloads(std::string_view dealerId) {
        return queues_.allDownloads(dealerId);
    }
    int markDownloads(std::string_view dealerId, const std::vector<std::string>& names) {
        return queues_.markDownloads(dealerId, names);
    }

    PruneResult prune(const RetentionPolicy& policy) { return retention_.prune(policy); }
    std::int64_t listAnswerCount() { return listAnswers_.listAnswerCount(); }

    PasswordCheckCache::Counts passwordCheckCounts() const {
        return dealers_.passwordCheckCounts();
    }

  private:
    StoreContext context_;
    DealerRecords dealers_;
    OrderRecords orders_;
    ListAnswers listAnswers_;
    QueueRecords queues_;
    Retention retention_;
};

}  // namespace trv::server
