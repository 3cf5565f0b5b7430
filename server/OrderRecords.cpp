/*
 * Stores uploaded orders, at most once per kept upload key, and lists them. A big upload is first
 * written by stageOrders in several short transactions under a random stage name; its rows have
 * staged_in set, which listOrders filters out. One last transaction then locks the dealer and runs
 * insertOrders, which checks the storage limit, turns staged rows into orders or inserts the files
 * directly, and queues acknowledgements. storeUpload also claims its key in that transaction,
 * before the orders. When a step fails, the staged rows are deleted through dropStaged and the
 * error goes on to the caller.
 */
#include "OrderRecords.h"

#include <stdexcept>

#include "OrderAck.h"
#include "PasswordHash.h"
#include "QueueRecords.h"

namespace trv::server {

// Both members are references, so the StoreContext and its database must outlive this object.
OrderRecords::OrderRecords(StoreContext& store) : store_(store), db_(store.db()) {}

void OrderRecords::setDealerStorageLimit(std::uint64_t bytes) {
    dealerStorageLimit_ = bytes;
}

// Both limits are exclusive: 500 files of 4 MiB (4194304 bytes) in total, names included, are not
// large, but 501 tiny files are, and so is a single file one byte over.
bool OrderRecords::IsLarge(const std::vector<OrderFile>& files) {
    std::size_t bytes = 0;
    for (const OrderFile& file : files) bytes += file.name.size() + file.contents.size();
    return files.size() > kStagedBatchFiles || bytes > kStagedBatchBytes;
}

// The size is tested before a file is added, so a batch may pass 4 MiB by its last file. Files of
// 3, 3 and 1 MiB give a first batch of two (0 and 3 are below 4, 6 is not) and a second of one.
// While files remain a batch takes at least one, however large, so the loop in stageOrders moves
// on each round.
std::size_t OrderRecords::BatchEnd(const std::vector<OrderFile>& files, std::size_t from) {
    std::size_t next = from;
    std::size_t bytes = 0;
    while (next < files.size() && next - from < kStagedBatchFiles &&
           (next == from || bytes < kStagedBatchBytes)) {
        bytes += files[next].name.size() + files[next].contents.size();
        ++next;
    }
    return next;
}

// Ten files of 1 MiB are large, yet SQLite stores them in one transaction; 501 small files are
// staged on either backend.
bool OrderRecords::needsStaging(const std::vector<OrderFile>& files) const {
    if (!IsLarge(files)) return false;
    // SQLite makes staged rows orders by writing each again whole (holding a large file's row
    // in memory twice meanwhile), under its file-wide write lock, so there the last
    // transaction writes as many bytes as storing the upload at once would: only many files
    // gain by being staged.
    return db_.backend() != Backend::Sqlite || files.size() > kStagedBatchFiles;
}

std::string OrderRecords::stageOrders(std::string_view dealerId,
                                      const std::vector<OrderFile>& files, std::int64_t now) {
    const std::string stage = RandomHex(16);
    try {
        std::size_t next = 0;
        while (next < files.size()) {
            const std::size_t end = BatchEnd(files, next);
            // The lock is taken anew for each batch, so other work on the database can get in
            // between two of them. It is declared before the transaction and therefore released
            // after it has ended; keep that order.
            auto lock = db_.lock();
            Transaction transaction(db_);
            insertOrderRows(dealerId, files, next, end, now, stage);
            next = end;
            transaction.commit();
        }
    } catch (...) {
        // Unwinding has already ended the failed batch's transaction and released its lock, so
        // dropStaged can take the lock itself. The batches committed before it are what has to be
        // deleted.
        dropStaged(stage);
        throw;
    }
    return stage;
}

// Called from catch blocks that rethrow, so an error of its own is swallowed here and the caller
// still sees the one that made the upload fail.
void OrderRecords::dropStaged(const std::string& stage) {
    try {
        auto lock = db_.lock();
        Statement(db_, "DELETE FROM orders WHERE staged_in = ?1").bind(1, stage).run();
    } catch (const std::exception&) {
        // prune deletes what a failed upload left hidden.
    }
}

void OrderRecords::storeOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                               bool queueOrderAcks) {
    // Read once, so staged rows, rows stored directly and acknowledgements all carry the same
    // time.
    const std::int64_t now = store_.now();
    const std::string stage =
        needsStaging(files) ? stageOrders(dealerId, files, now) : std::string();
    try {
        auto lock = db_.lock();
        Transaction transaction(db_);
        // Must come before insertOrders, whose sum of the dealer's stored orders holds only while
        // no other upload of that dealer can add to it.
        store_.lockDealer(dealerId);
        insertOrders(dealerId, files, queueOrderAcks, now, stage);
        transaction.commit();
    } catch (...) {
        if (!stage.empty()) dropStaged(stage);
        throw;
    }
}

// The caller holds the lock. With a retention of 3600 and now at 10000, a key stored at 6401 still
// counts and one stored at 6400 does not; storeUploadLocked deletes exactly the keys this query
// passes over, so the two comparisons must change together.
std::optional<UploadResult> OrderRecords::findUploadLocked(std::string_view dealerId,
                                                           const UploadKey& key,
                                                           std::int64_t retentionSeconds,
                                                           std::int64_t now) {
    Statement query(db_,
                    "SELECT document_sha256, answer_status, answer_text FROM upload_keys "
                    "WHERE dealer_id = ?1 AND idempotency_key = ?2 AND stored_at > ?3");
    query.bind(1, dealerId).bind(2, key.key).bind(3, now - retentionSeconds);
    if (!query.step()) return std::nullopt;
    // The key came with another document before, so the kept answer does not belong to this upload
    // and is left out of the result.
    if (query.text(0) != key.documentSha256) return UploadResult{UploadOutcome::KeyReused, {}};
    return UploadResult{UploadOutcome::Repeated,
                        {static_cast<int>(query.integer(1)), query.text(2)}};
}

// The result describes only the moment the lock was held: another upload may claim the key right
// after. storeUpload therefore decides again inside its own transaction.
std::optional<UploadResult> OrderRecords::findUpload(std::string_view dealerId,
                                                     const UploadKey& key,
                                                     std::int64_t retentionSeconds) {
    const std::int64_t now = store_.now();
    auto lock = db_.lock();
    return findUploadLocked(dealerId, key, retentionSeconds, now);
}

UploadResult OrderRecords::storeUpload(std::string_view dealerId,
                                       const std::vector<OrderFile>& files, bool queueOrderAcks,
                                       const UploadKey& key, const UploadAnswer& answer,
                                       std::int64_t retentionSeconds) {
    const std::int64_t now = store_.now();
    const std::string stage =
        needsStaging(files) ? stageOrders(dealerId, files, now) : std::string();
    try {
        // Staging comes before the key is claimed, so a large upload that turns out to be a repeat
        // has written its rows already; storeUploadLocked deletes them again.
        return storeUploadLocked(dealerId, files, queueOrderAcks, key, answer, retentionSeconds,
                                 now, stage);
    } catch (...) {
        if (!stage.empty()) dropStaged(stage);
        throw;
    }
}

UploadResult OrderRecords::storeUploadLocked(std::string_view dealerId,
                                             const std::vector<OrderFile>& files,
                                             bool queueOrderAcks, const UploadKey& key,
                                             const UploadAnswer& answer,
                                             std::int64_t retentionSeconds, std::int64_t now,
                                             const std::string& stage) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    store_.lockDealer(dealerId);
    // Expired keys go first, so an expired key of this dealer makes room for the new one.
    Statement(db_, "DELETE FROM upload_keys WHERE stored_at <= ?1")
        .bind(1, now - retentionSeconds)
        .run();
    // The key is claimed before anything is stored: of two uploads with one key at once (in
    // two server processes, say), the second waits here for the first to end and then finds
    // the key taken.
    Statement claim(
        db_,
        "INSERT INTO upload_keys (dealer_id, idempotency_key, document_sha256, answer_status, "
        "answer_text, stored_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (dealer_id, idempotency_key) DO NOTHING");
    claim.bind(1, dealerId)
        .bind(2, key.key)
        .bind(3, key.documentSha256)
        .bind(4, static_cast<std::int64_t>(answer.status))
        .bind(5, answer.text)
        .bind(6, now)
        .run();
    // No inserted row means that the key is taken. The commit is needed although no order is
    // stored, since it makes the deletion of the expired keys and of this upload's staged rows
    // last.
    if (claim.changes() == 0) {
        std::optional<UploadResult> kept = findUploadLocked(dealerId, key, retentionSeconds, now);
        if (!kept) throw std::runtime_error("an upload key is held but cannot be read");
        if (!stage.empty()) {
            Statement(db_, "DELETE FROM orders WHERE staged_in = ?1").bind(1, stage).run();
        }
        transaction.commit();
        return *kept;
    }
    // If this throws, for instance StorageLimitReached, the commit below is not reached, so the
    // claimed key is not kept and the dealer can send the upload again under it.
    insertOrders(dealerId, files, queueOrderAcks, now, stage);
    transaction.commit();
    return {UploadOutcome::Stored, answer};
}

std::int64_t OrderRecords::uploadKeyCount() {
    auto lock = db_.lock();
    Statement query(db_, "SELECT COUNT(*) FROM upload_keys");
    return query.step() ? query.integer(0) : 0;
}

void OrderRecords::insertOrderRows(std::string_view dealerId, const std::vector<OrderFile>& files,
                                   std::size_t from, std::size_t to, std::int64_t now,
                                   const std::string& stage) {
    // The contents last: SQLite writes a large last value in pieces (see SqliteDb.h).
    static const std::vector<std::string_view> kColumns = {"dealer_id", "name", "received_at",
                                                           "staged_in", "contents"};
    // The files are the caller's views (an upload's body), which outlive the call.
    db_.insertRows(
        "orders", kColumns, to - from, [&](std::size_t row, std::vector<RowValue>& values) {
            // The values stand in the order of kColumns. `row` counts from 0 within the batch:
            // with `from` at 500, row 3 is files[503].
            const OrderFile& file = files[from + row];
            values[0] = {RowValue::Kind::Text, dealerId};
            values[1] = {RowValue::Kind::Text, file.name};
            values[2] = {RowValue::Kind::Integer, {}, now};
            values[3] = stage.empty() ? RowValue{} : RowValue{RowValue::Kind::Text, stage};
            values[4] = {RowValue::Kind::Blob, file.contents};
        });
}

void OrderRecords::insertOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                                bool queueOrderAcks, std::int64_t now, const std::string& stage) {
    if (dealerStorageLimit_ > 0) {
        // Staged rows are counted already.
        std::uint64_t adding = 0;
        // The sum below does not filter on staged_in, so it includes this upload's staged rows;
        // adding their sizes here would count them twice.
        if (stage.empty()) {
            for (const OrderFile& file : files) adding += file.name.size() + file.contents.size();
        }
        // The dealer's row is locked, so no other upload of this dealer counts meanwhile.
        Statement stored(db_,
                         "SELECT COALESCE(SUM(LENGTH(name) + LENGTH(contents)), 0) FROM orders "
                         "WHERE dealer_id = ?1");
        const std::uint64_t already =
            stored.bind(1, dealerId).step() ? static_cast<std::uint64_t>(stored.integer(0)) : 0;
        // An upload that reaches the limit exactly is still accepted. The shift turns bytes into
        // whole MiB for the message: 104857600 gives 100.
        if (already + adding > dealerStorageLimit_) {
            throw StorageLimitReached(
                "the orders of dealer \"" + std::string(dealerId) + "\" would take more than the " +
                std::to_string(dealerStorageLimit_ >> 20) +
                " MB the server keeps for one dealer; the supplier can make room");
        }
    }
    if (!stage.empty()) {
        // The staged rows become orders in this one short statement.
        Statement(db_, "UPDATE orders SET staged_in = NULL WHERE staged_in = ?1")
            .bind(1, stage)
            .run();
    }
    if (stage.empty()) insertOrderRows(dealerId, files, 0, files.size(), now, stage);
    if (!queueOrderAcks) return;
    // Acknowledgements are queued for staged and directly stored files alike, in the caller's
    // transaction, so they become lasting together with the orders.
    for (const OrderFile& file : files) {
        const OrderAck ack = MakeOrderAck(dealerId, file.name, file.contents.size(), now);
        QueueRecords::InsertAck(db_, dealerId, ack.name, ack.contents, now);
    }
}

std::vector<StoredOrder> OrderRecords::listOrders(std::optional<std::string> dealerId) {
    auto lock = db_.lock();
    // One statement serves both cases: a NULL parameter lets every dealer through, an identifier
    // only its own rows. The cast gives the parameter a type, which PostgreSQL cannot infer from
    // IS NULL.
    Statement query(db_,
                    "SELECT id, dealer_id, name, contents, received_at FROM orders "
                    "WHERE (CAST(?1 AS TEXT) IS NULL OR dealer_id = ?1) AND staged_in IS NULL "
                    "ORDER BY id");
    if (dealerId) {
        query.bind(1, *dealerId);
    } else {
        query.bindNull(1);
    }
    std::vector<StoredOrder> orders;
    while (query.step()) {
        orders.push_back(
            {query.integer(0), query.text(1), query.text(2), query.text(3), query.integer(4)});
    }
    return orders;
}

}  // namespace trv::server
