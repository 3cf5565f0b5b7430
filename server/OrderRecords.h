#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreContext.h"
#include "StoreTypes.h"

namespace trv::server {

// The orders dealers uploaded and the upload keys that make a repeated upload harmless.
class OrderRecords {
  public:
    explicit OrderRecords(StoreContext& store);

    // The most bytes of orders (names and contents) one dealer may have stored; an upload
    // past it throws StorageLimitReached. 0: no limit.
    void setDealerStorageLimit(std::uint64_t bytes);

    // Stores all files or none; with queueOrderAcks each order gets an acknowledgement queued.
    void storeOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                     bool queueOrderAcks);
    // What a key stored for the dealer less than retentionSeconds ago says about an upload
    // with that key and document; nothing when no such key is kept.
    std::optional<UploadResult> findUpload(std::string_view dealerId, const UploadKey& key,
                                           std::int64_t retentionSeconds);
    // storeOrders with a key: the key and `answer` are stored in the same transaction as the
    // files, so no crash keeps one without the other. When the transaction finds the key kept
    // (see findUpload), it stores nothing and says so. Keys older than the retention time are
    // deleted on the way, for every dealer.
    UploadResult storeUpload(std::string_view dealerId, const std::vector<OrderFile>& files,
                             bool queueOrderAcks, const UploadKey& key, const UploadAnswer& answer,
                             std::int64_t retentionSeconds);
    // How many upload keys are kept, expired or not (for the tests and the command line).
    std::int64_t uploadKeyCount();
    std::vector<StoredOrder> listOrders(std::optional<std::string> dealerId);

  private:
    // An upload of more files or bytes than this is written in pieces of this size, each
    // its own short transaction, as rows no reader sees (staged) until one last short
    // transaction makes them orders, or deletes them: all or nothing, and the database never
    // held for long.
    static constexpr std::size_t kStagedBatchFiles = 500;
    static constexpr std::size_t kStagedBatchBytes = std::size_t{4} << 20;
    static bool IsLarge(const std::vector<OrderFile>& files);
    // Where the staged batch that starts at `from` ends.
    static std::size_t BatchEnd(const std::vector<OrderFile>& files, std::size_t from);
    bool needsStaging(const std::vector<OrderFile>& files) const;
    // Writes the files as staged rows; returns the stage's name. On a failure deletes them.
    std::string stageOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                            std::int64_t now);
    void dropStaged(const std::string& stage);
    UploadResult storeUploadLocked(std::string_view dealerId, const std::vector<OrderFile>& files,
                                   bool queueOrderAcks, const UploadKey& key,
                                   const UploadAnswer& answer, std::int64_t retentionSeconds,
                                   std::int64_t now, const std::string& stage);
    // Files [from, to) as rows; the caller holds the lock and a transaction. `stage` empty:
    // stored at once.
    void insertOrderRows(std::string_view dealerId, const std::vector<OrderFile>& files,
                         std::size_t from, std::size_t to, std::int64_t now,
                         const std::string& stage);
    // The caller holds the lock and a transaction. With a stage, its rows become the orders.
    void insertOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                      bool queueOrderAcks, std::int64_t now, const std::string& stage = {});
    std::optional<UploadResult> findUploadLocked(std::string_view dealerId, const UploadKey& key,
                                                 std::int64_t retentionSeconds, std::int64_t now);

    StoreContext& store_;
    Database& db_;
    std::uint64_t dealerStorageLimit_ = 0;
};

}  // namespace trv::server
