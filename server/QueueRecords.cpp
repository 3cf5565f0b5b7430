#include "QueueRecords.h"

#include <algorithm>
#include <limits>

namespace trv::server {

namespace {

// A queue table: what a caller gives for a new entry (after the dealer, before the time it
// was queued), what a reader gets back, and which entries still wait for the agent. The SQL
// is made here from these names only, never from a request.
class QueueTable {
  public:
    struct Column {
        std::string_view name;
        bool blob = false;
    };

    QueueTable(std::string_view table, std::vector<Column> given, std::string_view read,
               std::string_view waiting)
        : given_(std::move(given)) {
        std::string names = "dealer_id";
        std::string places = "?1";
        int index = 1;
        for (const Column& column : given_) {
            names += ", " + std::string(column.name);
            places += ", ?" + std::to_string(++index);
        }
        insert_ = "INSERT INTO " + std::string(table) + " (" + names + ", queued_at) VALUES (" +
                  places + ", ?" + std::to_string(index + 1) + ")";
        const std::string where = " FROM " + std::string(table) + " WHERE dealer_id = ?1";
        const std::string waitingOnly = waiting.empty() ? "" : " AND " + std::string(waiting);
        all_ = "SELECT " + std::string(read) + where + " ORDER BY id";
        pending_ = "SELECT " + std::string(read) + where + waitingOnly + " ORDER BY id";
        // The row id comes last, after the columns a reader takes.
        serve_ =
            "SELECT " + std::string(read) + ", id" + where + waitingOnly + " ORDER BY id LIMIT ?2";
    }

    // The caller holds the lock.
    void insert(Database& db, std::string_view dealerId,
                const std::vector<std::string_view>& values, std::int64_t now) const {
        Statement statement(db, insert_);
        statement.bind(1, dealerId);
        for (std::size_t i = 0; i < given_.size(); ++i) {
            const int index = static_cast<int>(i) + 2;
            if (given_[i].blob) {
                statement.bindBlob(index, values.at(i));
            } else {
                statement.bind(index, values.at(i));
            }
        }
        statement.bind(static_cast<int>(given_.size()) + 2, now).run();
    }

    // The dealer's entries in queue order: only those waiting, or all.
    template <typename Row>
    std::vector<Row> list(Database& db, std::string_view dealerId, bool waitingOnly,
                          Row (*read)(Statement&)) const {
        auto lock = db.lock();
        Statement query(db, waitingOnly ? pending_ : all_);
        query.bind(1, dealerId);
        std::vector<Row> rows;
        while (query.step()) rows.push_back(read(query));
        return rows;
    }

    // The select of a list answer without a byte budget; the row id is the column after
    // those read.
    const std::string& serveSelect() const { return serve_; }

  private:
    std::vector<Column> given_;
    std::string insert_;
    std::string all_;
    std::string pending_;
    std::string serve_;
};

// Every queued acknowledgement waits until the agent confirms it, handed out or not.
const QueueTable& Acks() {
    static const QueueTable table("acks", {{"name"}, {"contents", true}}, "name, contents", "");
    return table;
}

const QueueTable& Downloads() {
    static const QueueTable table("downloads", {{"stored_name"}, {"bytes", true}, {"description"}},
                                  "stored_name, bytes, description, downloaded_at",
                                  "downloaded_at IS NULL");
    return table;
}

constexpr int kAckRowId = 2;
constexpr int kDownloadRowId = 4;

QueuedAck ReadAck(Statement& row) {
    return {row.text(0), row.text(1)};
}

// A row of stored name, bytes, description and downloaded_at.
QueuedDownload ReadDownload(Statement& row) {
    QueuedDownload download{row.text(0), row.text(1), row.text(2), std::nullopt};
    if (!row.isNull(3)) download.downloadedAt = row.integer(3);
    return download;
}

}  // namespace

QueueRecords::QueueRecords(StoreContext& store, ListAnswers& listAnswers)
    : store_(store), db_(store.db()), listAnswers_(listAnswers) {}

void QueueRecords::InsertAck(Database& db, std::string_view dealerId, std::string_view name,
                             std::string_view contents, std::int64_t now) {
    Acks().insert(db, dealerId, {name, contents}, now);
}

void QueueRecords::queueAck(std::string_view dealerId, std::string_view name,
                            std::string_view contents) {
    auto lock = db_.lock();
    store_.requireDealer(dealerId);
    InsertAck(db_, dealerId, name, contents, store_.now());
}

void QueueRecords::queueAcks(std::string_view dealerId,
                             const std::vector<std::pair<std::string, std::string>>& acks) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    store_.lockDealer(dealerId);
    for (const auto& [name, contents] : acks)
        InsertAck(db_, dealerId, name, contents, store_.now());
    transaction.commit();
}

std::vector<QueuedAck> QueueRecords::serveAcks(std::string_view dealerId, std::size_t limit) {
    std::vector<QueuedAck> acks;
    listAnswers_.serveList(dealerId, "acks", Acks().serveSelect(), limit, std::nullopt,
                           [&](Statement& row) {
                               acks.push_back(ReadAck(row));
                               return row.integer(kAckRowId);
                           });
    return acks;
}

std::vector<QueuedAck> QueueRecords::pendingAcks(std::string_view dealerId) {
    return Acks().list(db_, dealerId, true, &ReadAck);
}

int QueueRecords::purgeAcks(std::string_view dealerId, const std::vector<std::string>& names) {
    return settleServed(dealerId, names,
                        "DELETE FROM acks WHERE dealer_id = ?1 AND name = ?2 "
                        "AND served_in IS NOT NULL",
                        std::nullopt);
}

void QueueRecords::queueDownload(std::string_view dealerId, std::string_view storedName,
                                 std::string_view bytes, std::string_view description) {
    auto lock = db_.lock();
    store_.requireDealer(dealerId);
    Downloads().insert(db_, dealerId, {storedName, bytes, description}, store_.now());
}

std::vector<QueuedDownload> QueueRecords::serveDownloads(std::string_view dealerId,
                                                         std::size_t limit,
                                                         std::optional<std::uint64_t> maxBytes) {
    // The sizes are summed over the waiting downloads in queue order, from the lengths alone
    // (neither backend reads a value's bytes to give its length); a download goes when the sum
    // up to it stays within the budget, or when it is the first with any bytes. Only the rows
    // that go are read whole.
    static const std::string kWithinBudget =
        "SELECT d.stored_name, d.bytes, d.description, d.downloaded_at, d.id FROM downloads d "
        "JOIN (SELECT id, length(bytes) AS size, SUM(length(bytes)) OVER (ORDER BY id) AS total "
        "FROM downloads WHERE dealer_id = ?1 AND downloaded_at IS NULL ORDER BY id LIMIT ?2) w "
        "ON w.id = d.id WHERE w.total <= ?3 OR w.total = w.size ORDER BY d.id";
    const std::optional<std::int64_t> budget =
        maxBytes ? std::optional(static_cast<std::int64_t>(std::min<std::uint64_t>(
                       *maxBytes, std::numeric_limits<std::int64_t>::max())))
                 : std::nullopt;
    std::vector<QueuedDownload> downloads;
    listAnswers_.serveList(dealerId, "downloads",
                           budget ? kWithinBudget : Downloads().serveSelect(), limit, budget,
                           [&](Statement& row) {
                               downloads.push_back(ReadDownload(row));
                               return row.integer(kDownloadRowId);
                           });
    return downloads;
}

std::vector<QueuedDownload> QueueRecords::pendingDownloads(std::string_view dealerId) {
    return Downloads().list(db_, dealerId, true, &ReadDownload);
}

std::vector<QueuedDownload> QueueRecords::allDownloads(std::string_view dealerId) {
    return Downloads().list(db_, dealerId, false, &ReadDownload);
}

int QueueRecords::markDownloads(std::string_view dealerId, const std::vector<std::string>& names) {
    // A marked download can never be confirmed again, so it lets go of its list answer.
    return settleServed(dealerId, names,
                        "UPDATE downloads SET downloaded_at = ?3, served_in = NULL "
                        "WHERE dealer_id = ?1 AND stored_name = ?2 AND downloaded_at IS NULL "
                        "AND served_in IS NOT NULL",
                        store_.now());
}

int QueueRecords::settleServed(std::string_view dealerId, const std::vector<std::string>& names,
                               const std::string& settle, std::optional<std::int64_t> now) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    if (!db_.lockDealer(dealerId)) return 0;
    Statement statement(db_, settle);
    int changed = 0;
    for (const std::string& name : names) {
        statement.bind(1, dealerId).bind(2, name);
        if (now) statement.bind(3, *now);
        statement.run();
        changed += static_cast<int>(statement.changes());
        statement.reset();
    }
    if (changed > 0) listAnswers_.pruneListAnswers(dealerId);
    transaction.commit();
    return changed;
}

}  // namespace trv::server
