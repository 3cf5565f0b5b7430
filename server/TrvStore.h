#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "PasswordCheckCache.h"

namespace trv::server {

enum class AccountState { Active, Inactive, Terminated };
enum class CreditState { Ok, Hold };

std::string_view ToText(AccountState state);
std::string_view ToText(CreditState state);
std::optional<AccountState> ParseAccountState(std::string_view text);
std::optional<CreditState> ParseCreditState(std::string_view text);

struct Dealer {
    std::string id;
    AccountState account = AccountState::Active;
    CreditState credit = CreditState::Ok;
    // What the agent sent with its last login that had the right password.
    std::string connectionType;
    std::string entryName;
    std::string agentVersion;
    std::optional<std::int64_t> lastLoginAt;
    bool online = false;
};

struct LoginDetails {
    std::string connectionType;
    std::string entryName;
    std::string agentVersion;
};

enum class LoginOutcome { Success, Inactive, Terminated, Refused };

struct OrderFile {
    std::string name;
    std::string contents;
};

struct StoredOrder {
    std::int64_t id = 0;
    std::string dealerId;
    std::string name;
    std::string contents;
    std::int64_t receivedAt = 0;
};

// An upload's idempotency key and the fingerprint (SHA-256, hex) of the document it came with.
struct UploadKey {
    std::string key;
    std::string documentSha256;
};

// The answer an upload got, kept with its key so that a repeat gets the same.
struct UploadAnswer {
    int status = 200;
    std::string text;
};

enum class UploadOutcome {
    Stored,     // the files and the key were stored
    Repeated,   // the key was stored before with the same document: nothing stored again
    KeyReused,  // the key was stored before with another document: nothing stored
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Stored;
    // The answer to give: the one passed in when stored, the first one for a repeat.
    UploadAnswer answer;
};

struct QueuedAck {
    std::string name;
    std::string contents;
};

struct QueuedDownload {
    std::string storedName;
    std::string bytes;
    std::string description;
    std::optional<std::int64_t> downloadedAt;  // set once the agent confirmed it
};

// How long what the agent can no longer ask for is kept; nothing means for ever.
struct RetentionPolicy {
    std::optional<std::int64_t> orderSeconds;     // received orders
    std::optional<std::int64_t> downloadSeconds;  // contents of downloads the agent marked
};

struct PruneResult {
    std::int64_t orders = 0;
    std::int64_t downloadContents = 0;
    std::int64_t listAnswers = 0;
};

// An upload that would take a dealer's stored orders past the operator's limit; nothing of it
// was stored. what() says so for the dealer.
class StorageLimitReached : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Clock = std::function<std::int64_t()>;  // seconds since the epoch
std::int64_t SystemSeconds();

// The server's record: dealers and their sessions, received orders, and the acknowledgement
// and download queues, in SQLite or PostgreSQL. Every method takes the connection's lock for
// its statements only (no password check or document work happens under it), so one store
// serves all handler threads; with PostgreSQL, several server processes share one database.
// Dealer IDs are matched without regard to letter case.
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

    // Throws when the dealer exists already.
    void addDealer(std::string_view id, std::string_view password, AccountState account,
                   CreditState credit);
    // Changes what is given; false when there is no such dealer.
    bool updateDealer(std::string_view id, std::optional<AccountState> account,
                      std::optional<CreditState> credit, std::optional<std::string> password);
    std::optional<Dealer> findDealer(std::string_view id);
    // The full hash runs only for a password not remembered for the dealer's current row,
    // and only while the dealer's budget of full checks lasts (see PasswordCheckCache).
    bool checkPassword(std::string_view id, std::string_view password);

    // The stored spelling of a dealer identifier that differs from `id` at most in the letter
    // case of A to Z; nothing for any other identifier.
    std::optional<std::string> canonicalId(std::string_view id);

    // A login with the right password records its details whatever the account state; only
    // an active account starts a session, for the client at `address`.
    LoginOutcome login(std::string_view id, std::string_view password, const LoginDetails& details,
                       std::string_view address = {});
    // login() after the password was checked.
    LoginOutcome recordLogin(std::string_view id, const LoginDetails& details,
                             std::string_view address);
    // The dealer's stored identifier while its session is open for the client at `address`
    // (opened by a login from there, not logged off, not idle too long); nothing otherwise.
    std::optional<std::string> sessionDealer(std::string_view id, std::string_view address);
    // How long a passed password check is kept in the database when checks are kept (see
    // PasswordCheckSettings::keptCheckKey).
    void setKeptCheckSeconds(std::int64_t seconds);
    // The most bytes of orders (names and contents) one dealer may have stored; an upload
    // past it throws StorageLimitReached. 0: no limit.
    void setDealerStorageLimit(std::uint64_t bytes);
    bool isOnline(std::string_view id);
    // Web application use keeps the session alive; returns the token its log-off form needs.
    std::string touchSession(std::string_view id);
    bool logOff(std::string_view id);
    bool logOffWithToken(std::string_view id, std::string_view token);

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
                                               std::optional<std::uint64_t> maxBytes = {});
    std::vector<QueuedDownload> pendingDownloads(std::string_view dealerId);
    std::vector<QueuedDownload> allDownloads(std::string_view dealerId);
    // Marks the dealer's pending downloads with the given names that a list answer handed
    // out; returns how many changed.
    int markDownloads(std::string_view dealerId, const std::vector<std::string>& names);

    // Deletes orders received and drops the contents of downloads marked longer ago than the
    // policy keeps them, and every list answer no entry refers to. Queued acknowledgements and
    // pending downloads, which the agent may still confirm, are never touched.
    PruneResult prune(const RetentionPolicy& policy);
    // How many list answers are kept (for the tests).
    std::int64_t listAnswerCount();

    // What the password checks cost so far (for the metrics).
    PasswordCheckCache::Counts passwordCheckCounts() const { return passwordChecks_.counts(); }

  private:
    struct StoredCredentials {
        std::string id;  // as stored, whatever spelling was asked for
        std::string hash;
        std::string account;
        std::string credit;
        std::string keptTag;  // the check kept in the database, when it has not expired
        std::string rowVersion() const;
    };
    std::optional<StoredCredentials> storedCredentials(std::string_view id);
    bool onlineLocked(std::string_view id);
    // Whether a session with these values is still open (not idle for too long).
    bool sessionAlive(bool active, std::optional<std::int64_t> lastActivityAt);
    void requireDealer(std::string_view id);
    // In a write transaction: waits for the dealer's other writers (see Database::lockDealer);
    // throws when there is no such dealer.
    void lockDealer(std::string_view id);
    // An upload of more files or bytes than this is written in pieces of this size, each
    // its own short transaction, as rows no reader sees (staged) until one last short
    // transaction makes them orders, or deletes them: all or nothing, and the database never
    // held for long.
    static constexpr std::size_t kStagedBatchFiles = 500;
    static constexpr std::size_t kStagedBatchBytes = std::size_t{4} << 20;
    static bool IsLarge(const std::vector<OrderFile>& files);
    // Writes the files as staged rows; returns the stage's name. On a failure deletes them.
    std::string stageOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                            std::int64_t now);
    void dropStaged(const std::string& stage);
    UploadResult storeUploadLocked(std::string_view dealerId, const std::vector<OrderFile>& files,
                                   bool queueOrderAcks, const UploadKey& key,
                                   const UploadAnswer& answer, std::int64_t retentionSeconds,
                                   std::int64_t now, const std::string& stage);
    // The caller holds the lock and a transaction. `stage` empty: stored at once.
    void insertOrderRow(std::string_view dealerId, const OrderFile& file, std::int64_t now,
                        const std::string& stage);
    // The caller holds the lock and a transaction. With a stage, its rows become the orders.
    void insertOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                      bool queueOrderAcks, std::int64_t now, const std::string& stage = {});
    std::optional<UploadResult> findUploadLocked(std::string_view dealerId, const UploadKey& key,
                                                 std::int64_t retentionSeconds, std::int64_t now);
    // Records one list answer and the rows it carried; the caller holds the lock and a
    // transaction.
    std::int64_t recordListAnswer(std::string_view dealerId, std::string_view list,
                                  const std::vector<std::int64_t>& rowIds);
    // Deletes the list answers (of one dealer, or of all) that no entry refers to; the caller
    // holds the lock and a transaction. Returns how many went.
    std::int64_t pruneListAnswers(std::optional<std::string_view> dealerId);
    // One list answer of the table `list`: the rows `select` picks for the dealer (?1), at
    // most `limit` (?2) and, when the select takes one, within `maxBytes` (?3), each handed to
    // `takeRow`, which returns its row id; the rows are recorded as served by this answer.
    void serveList(std::string_view dealerId, std::string_view list, const std::string& select,
                   std::size_t limit, std::optional<std::int64_t> maxBytes,
                   const std::function<std::int64_t(Statement&)>& takeRow);

    Database& db_;
    std::int64_t idleSeconds_;
    Clock clock_;
    PasswordCheckCache passwordChecks_;
    std::int64_t keptCheckSeconds_ = 24 * 60 * 60;
    std::uint64_t dealerStorageLimit_ = 0;
};

}  // namespace trv::server
