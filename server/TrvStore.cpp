#include "TrvStore.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "GuessBudget.h"
#include "OrderAck.h"
#include "PasswordHash.h"
#include "StoreSchema.h"
#include "base/Text.h"

namespace trv::server {

namespace {

constexpr std::size_t kSessionTokenBytes = 16;

// The client a session belongs to, by the same rule as the guess budgets' sources.
std::string SessionSourceOf(std::string_view address) {
    return GuessSourceOf(address);
}

}  // namespace

std::string_view ToText(AccountState state) {
    switch (state) {
        case AccountState::Active:
            return "active";
        case AccountState::Inactive:
            return "inactive";
        case AccountState::Terminated:
            return "terminated";
    }
    return "active";
}

std::string_view ToText(CreditState state) {
    return state == CreditState::Hold ? "hold" : "ok";
}

std::optional<AccountState> ParseAccountState(std::string_view text) {
    for (AccountState state :
         {AccountState::Active, AccountState::Inactive, AccountState::Terminated}) {
        if (EqualsIgnoringCase(text, ToText(state))) return state;
    }
    return std::nullopt;
}

std::optional<CreditState> ParseCreditState(std::string_view text) {
    for (CreditState state : {CreditState::Ok, CreditState::Hold}) {
        if (EqualsIgnoringCase(text, ToText(state))) return state;
    }
    return std::nullopt;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TrvStore::TrvStore(Database& db, std::int64_t idleSeconds, Clock clock,
                   PasswordCheckSettings passwordChecks)
    : db_(db),
      idleSeconds_(idleSeconds),
      clock_(clock ? std::move(clock) : Clock([&db] { return db.now(); })),
      passwordChecks_(std::move(passwordChecks)) {}

void TrvStore::setKeptCheckSeconds(std::int64_t seconds) {
    keptCheckSeconds_ = seconds;
}

void TrvStore::setDealerStorageLimit(std::uint64_t bytes) {
    dealerStorageLimit_ = bytes;
}

void TrvStore::createSchema(Database& db) {
    auto lock = db.lock();
    CreateStoreSchema(db);
}

void TrvStore::addDealer(std::string_view id, std::string_view password, AccountState account,
                         CreditState credit) {
    if (id.empty()) throw std::runtime_error("a dealer needs an identifier");
    const std::string hash = HashPassword(password);
    auto lock = db_.lock();
    if (Statement find(db_, "SELECT 1 FROM dealers WHERE id = ?1"); find.bind(1, id).step()) {
        throw std::runtime_error("dealer " + std::string(id) + " exists already");
    }
    Statement(db_,
              "INSERT INTO dealers (id, password_hash, account_state, credit_state) "
              "VALUES (?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, hash)
        .bind(3, ToText(account))
        .bind(4, ToText(credit))
        .run();
}

bool TrvStore::updateDealer(std::string_view id, std::optional<AccountState> account,
                            std::optional<CreditState> credit,
                            std::optional<std::string> password) {
    const std::optional<std::string> hash =
        password ? std::optional(HashPassword(*password)) : std::nullopt;
    auto lock = db_.lock();
    Transaction transaction(db_);
    if (Statement find(db_, "SELECT 1 FROM dealers WHERE id = ?1"); !find.bind(1, id).step()) {
        return false;
    }
    if (account) {
        Statement(db_, "UPDATE dealers SET account_state = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, ToText(*account))
            .run();
    }
    if (credit) {
        Statement(db_, "UPDATE dealers SET credit_state = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, ToText(*credit))
            .run();
    }
    if (hash) {
        Statement(db_, "UPDATE dealers SET password_hash = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, *hash)
            .run();
    }
    transaction.commit();
    return true;
}

std::optional<Dealer> TrvStore::findDealer(std::string_view id) {
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT id, account_state, credit_state, connection_type, entry_name, "
                    "agent_version, last_login_at, session_active, last_activity_at "
                    "FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step()) return std::nullopt;
    Dealer dealer;
    dealer.id = query.text(0);
    dealer.account = ParseAccountState(query.text(1)).value_or(AccountState::Active);
    dealer.credit = ParseCreditState(query.text(2)).value_or(CreditState::Ok);
    dealer.connectionType = query.text(3);
    dealer.entryName = query.text(4);
    dealer.agentVersion = query.text(5);
    if (!query.isNull(6)) dealer.lastLoginAt = query.integer(6);
    dealer.online = dealer.account == AccountState::Active &&
                    sessionAlive(query.integer(7) != 0,
                                 query.isNull(8) ? std::nullopt : std::optional(query.integer(8)));
    return dealer;
}

std::optional<TrvStore::StoredCredentials> TrvStore::storedCredentials(std::string_view id) {
    const std::int64_t now = clock_();
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT id, password_hash, account_state, credit_state, check_tag, "
                    "check_kept_until FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step()) return std::nullopt;
    // Only letter case of A to Z may differ: PostgreSQL's collation also takes look-alikes
    // (full-width letters, invisible characters) for the stored identifier.
    if (!EqualsIgnoringCase(query.text(0), id)) return std::nullopt;
    StoredCredentials stored{query.text(0), query.text(1), query.text(2), query.text(3), {}};
    if (!query.isNull(4) && !query.isNull(5) && query.integer(5) > now) {
        stored.keptTag = query.text(4);
    }
    return stored;
}

std::string TrvStore::StoredCredentials::rowVersion() const {
    // The salt makes every stored hash new, so this changes with each password change, and
    // with every change of the states, which a remembered check must not outlive.
    return hash + "|" + account + "|" + credit;
}

bool TrvStore::checkPassword(std::string_view id, std::string_view password) {
    // The key derivation is slow on purpose; it runs outside the connection's lock.
    std::optional<StoredCredentials> stored = storedCredentials(id);
    if (!stored) {
        passwordChecks_.spendFullCheck(password);
        return false;
    }
    PasswordCheck check = passwordChecks_.check(stored->id, password, stored->hash,
                                                stored->rowVersion(), stored->keptTag);
    if (!check.right) return false;
    if (check.fullCheck && NeedsRehash(stored->hash)) {
        // An older or cheaper hash is replaced now that the password is known to be right;
        // a change made meanwhile (a new password) wins.
        const std::string oldHash = stored->hash;
        stored->hash = HashPassword(password);
        auto lock = db_.lock();
        Statement update(db_,
                         "UPDATE dealers SET password_hash = ?3, check_tag = NULL "
                         "WHERE id = ?1 AND password_hash = ?2");
        update.bind(1, stored->id).bind(2, oldHash).bind(3, stored->hash).run();
        if (update.changes() == 0) return true;
        check.tagToKeep =
            passwordChecks_.rememberRight(stored->id, password, stored->hash, stored->rowVersion());
    }
    if (!check.tagToKeep.empty()) {
        auto lock = db_.lock();
        Statement(db_,
                  "UPDATE dealers SET check_tag = ?3, check_kept_until = ?4 "
                  "WHERE id = ?1 AND password_hash = ?2")
            .bind(1, stored->id)
            .bind(2, stored->hash)
            .bind(3, check.tagToKeep)
            .bind(4, clock_() + keptCheckSeconds_)
            .run();
    }
    return true;
}

std::optional<std::string> TrvStore::canonicalId(std::string_view id) {
    auto lock = db_.lock();
    Statement query(db_, "SELECT id FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || !EqualsIgnoringCase(query.text(0), id)) return std::nullopt;
    return query.text(0);
}

LoginOutcome TrvStore::login(std::string_view id, std::string_view password,
                             const LoginDetails& details, std::string_view address) {
    if (!checkPassword(id, password)) return LoginOutcome::Refused;
    return recordLogin(id, details, address);
}

LoginOutcome TrvStore::recordLogin(std::string_view id, const LoginDetails& details,
                                   std::string_view address) {
    const std::int64_t now = clock_();
    // Only the token's hash is stored; nobody needs this one, which the log-off form of the
    // web application page replaces.
    const std::string tokenHash = Sha256OfText(RandomHex(kSessionTokenBytes));
    auto lock = db_.lock();
    // One statement, so one commit: the details are recorded whatever the account state, and
    // only an active account starts a session.
    Statement update(db_,
                     "UPDATE dealers SET connection_type = ?2, entry_name = ?3, "
                     "agent_version = ?4, last_login_at = ?5, "
                     "session_active = CASE WHEN account_state = 'active' THEN 1 "
                     "ELSE session_active END, "
                     "last_activity_at = CASE WHEN account_state = 'active' THEN ?5 "
                     "ELSE last_activity_at END, "
                     "session_token = CASE WHEN account_state = 'active' THEN ?6 "
                     "ELSE session_token END, "
                     "session_address = CASE WHEN account_state = 'active' THEN ?7 "
                     "ELSE session_address END "
                     "WHERE id = ?1 RETURNING account_state");
    update.bind(1, id)
        .bind(2, details.connectionType)
        .bind(3, details.entryName)
        .bind(4, details.agentVersion)
        .bind(5, now)
        .bind(6, tokenHash)
        .bind(7, SessionSourceOf(address));
    if (!update.step()) return LoginOutcome::Refused;
    const AccountState account =
        ParseAccountState(update.text(0)).value_or(AccountState::Terminated);
    while (update.step()) {
    }
    switch (account) {
        case AccountState::Inactive:
            return LoginOutcome::Inactive;
        case AccountState::Terminated:
            return LoginOutcome::Terminated;
        case AccountState::Active:
            break;
    }
    return LoginOutcome::Success;
}

std::optional<std::string> TrvStore::sessionDealer(std::string_view id, std::string_view address) {
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT id, session_active, last_activity_at, account_state, "
                    "session_address FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || !EqualsIgnoringCase(query.text(0), id)) return std::nullopt;
    if (query.text(3) != "active" || query.isNull(4) || query.text(4) != SessionSourceOf(address)) {
        return std::nullopt;
    }
    if (!sessionAlive(query.integer(1) != 0,
                      query.isNull(2) ? std::nullopt : std::optional(query.integer(2)))) {
        return std::nullopt;
    }
    return query.text(0);
}

bool TrvStore::sessionAlive(bool active, std::optional<std::int64_t> lastActivityAt) {
    if (!active || !lastActivityAt) return false;
    return idleSeconds_ <= 0 || clock_() - *lastActivityAt < idleSeconds_;
}

bool TrvStore::onlineLocked(std::string_view id) {
    Statement query(db_,
                    "SELECT session_active, last_activity_at, account_state FROM dealers "
                    "WHERE id = ?1");
    if (!query.bind(1, id).step() || query.text(2) != "active") return false;
    return sessionAlive(query.integer(0) != 0,
                        query.isNull(1) ? std::nullopt : std::optional(query.integer(1)));
}

bool TrvStore::isOnline(std::string_view id) {
    auto lock = db_.lock();
    return onlineLocked(id);
}

std::string TrvStore::touchSession(std::string_view id) {
    // Each page gets a token of its own; only its hash is stored, so the database never
    // holds what ends a session.
    const std::string token = RandomHex(kSessionTokenBytes);
    auto lock = db_.lock();
    Statement update(db_,
                     "UPDATE dealers SET session_active = 1, last_activity_at = ?2, "
                     "session_token = ?3 WHERE id = ?1 AND account_state = 'active'");
    update.bind(1, id).bind(2, clock_()).bind(3, Sha256OfText(token)).run();
    return update.changes() > 0 ? token : std::string();
}

bool TrvStore::logOff(std::string_view id) {
    auto lock = db_.lock();
    Statement update(db_,
                     "UPDATE dealers SET session_active = 0, session_token = NULL WHERE id = ?1");
    update.bind(1, id).run();
    return update.changes() > 0;
}

bool TrvStore::logOffWithToken(std::string_view id, std::string_view token) {
    auto lock = db_.lock();
    Statement query(db_, "SELECT session_token FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || query.isNull(0)) return false;
    if (token.empty() || !ConstantTimeEquals(query.text(0), Sha256OfText(token))) return false;
    Statement(db_, "UPDATE dealers SET session_active = 0, session_token = NULL WHERE id = ?1")
        .bind(1, id)
        .run();
    return true;
}

void TrvStore::requireDealer(std::string_view id) {
    if (Statement find(db_, "SELECT 1 FROM dealers WHERE id = ?1"); !find.bind(1, id).step()) {
        throw std::runtime_error("no dealer " + std::string(id));
    }
}

void TrvStore::lockDealer(std::string_view id) {
    if (!db_.lockDealer(id)) throw std::runtime_error("no dealer " + std::string(id));
}

bool TrvStore::IsLarge(const std::vector<OrderFile>& files) {
    std::size_t bytes = 0;
    for (const OrderFile& file : files) bytes += file.name.size() + file.contents.size();
    return files.size() > kStagedBatchFiles || bytes > kStagedBatchBytes;
}

std::string TrvStore::stageOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                                  std::int64_t now) {
    const std::string stage = RandomHex(16);
    try {
        std::size_t next = 0;
        while (next < files.size()) {
            auto lock = db_.lock();
            Transaction transaction(db_);
            std::size_t count = 0;
            std::size_t bytes = 0;
            while (next < files.size() && count < kStagedBatchFiles &&
                   (count == 0 || bytes < kStagedBatchBytes)) {
                insertOrderRow(dealerId, files[next], now, stage);
                bytes += files[next].name.size() + files[next].contents.size();
                ++count;
                ++next;
            }
            transaction.commit();
        }
    } catch (...) {
        dropStaged(stage);
        throw;
    }
    return stage;
}

void TrvStore::dropStaged(const std::string& stage) {
    try {
        auto lock = db_.lock();
        Statement(db_, "DELETE FROM orders WHERE staged_in = ?1").bind(1, stage).run();
    } catch (const std::exception&) {
        // prune deletes what a failed upload left hidden.
    }
}

void TrvStore::storeOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                           bool queueOrderAcks) {
    const std::int64_t now = clock_();
    const std::string stage = IsLarge(files) ? stageOrders(dealerId, files, now) : std::string();
    try {
        auto lock = db_.lock();
        Transaction transaction(db_);
        lockDealer(dealerId);
        insertOrders(dealerId, files, queueOrderAcks, now, stage);
        transaction.commit();
    } catch (...) {
        if (!stage.empty()) dropStaged(stage);
        throw;
    }
}

std::optional<UploadResult> TrvStore::findUploadLocked(std::string_view dealerId,
                                                       const UploadKey& key,
                                                       std::int64_t retentionSeconds,
                                                       std::int64_t now) {
    Statement query(db_,
                    "SELECT document_sha256, answer_status, answer_text FROM upload_keys "
                    "WHERE dealer_id = ?1 AND idempotency_key = ?2 AND stored_at > ?3");
    query.bind(1, dealerId).bind(2, key.key).bind(3, now - retentionSeconds);
    if (!query.step()) return std::nullopt;
    if (query.text(0) != key.documentSha256) return UploadResult{UploadOutcome::KeyReused, {}};
    return UploadResult{UploadOutcome::Repeated,
                        {static_cast<int>(query.integer(1)), query.text(2)}};
}

std::optional<UploadResult> TrvStore::findUpload(std::string_view dealerId, const UploadKey& key,
                                                 std::int64_t retentionSeconds) {
    const std::int64_t now = clock_();
    auto lock = db_.lock();
    return findUploadLocked(dealerId, key, retentionSeconds, now);
}

UploadResult TrvStore::storeUpload(std::string_view dealerId, const std::vector<OrderFile>& files,
                                   bool queueOrderAcks, const UploadKey& key,
                                   const UploadAnswer& answer, std::int64_t retentionSeconds) {
    const std::int64_t now = clock_();
    const std::string stage = IsLarge(files) ? stageOrders(dealerId, files, now) : std::string();
    try {
        return storeUploadLocked(dealerId, files, queueOrderAcks, key, answer, retentionSeconds,
                                 now, stage);
    } catch (...) {
        if (!stage.empty()) dropStaged(stage);
        throw;
    }
}

UploadResult TrvStore::storeUploadLocked(std::string_view dealerId,
                                         const std::vector<OrderFile>& files, bool queueOrderAcks,
                                         const UploadKey& key, const UploadAnswer& answer,
                                         std::int64_t retentionSeconds, std::int64_t now,
                                         const std::string& stage) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    lockDealer(dealerId);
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
    if (claim.changes() == 0) {
        std::optional<UploadResult> kept = findUploadLocked(dealerId, key, retentionSeconds, now);
        if (!kept) throw std::runtime_error("an upload key is held but cannot be read");
        if (!stage.empty()) {
            Statement(db_, "DELETE FROM orders WHERE staged_in = ?1").bind(1, stage).run();
        }
        transaction.commit();
        return *kept;
    }
    insertOrders(dealerId, files, queueOrderAcks, now, stage);
    transaction.commit();
    return {UploadOutcome::Stored, answer};
}

std::int64_t TrvStore::uploadKeyCount() {
    auto lock = db_.lock();
    Statement query(db_, "SELECT COUNT(*) FROM upload_keys");
    return query.step() ? query.integer(0) : 0;
}

void TrvStore::insertOrderRow(std::string_view dealerId, const OrderFile& file, std::int64_t now,
                              const std::string& stage) {
    Statement insert(db_,
                     "INSERT INTO orders (dealer_id, name, contents, received_at, staged_in) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, dealerId).bind(2, file.name).bindBlob(3, file.contents).bind(4, now);
    if (stage.empty()) {
        insert.bindNull(5);
    } else {
        insert.bind(5, stage);
    }
    insert.run();
}

void TrvStore::insertOrders(std::string_view dealerId, const std::vector<OrderFile>& files,
                            bool queueOrderAcks, std::int64_t now, const std::string& stage) {
    if (dealerStorageLimit_ > 0) {
        // Staged rows are counted already.
        std::uint64_t adding = 0;
        if (stage.empty()) {
            for (const OrderFile& file : files) adding += file.name.size() + file.contents.size();
        }
        // The dealer's row is locked, so no other upload of this dealer counts meanwhile.
        Statement stored(db_,
                         "SELECT COALESCE(SUM(LENGTH(name) + LENGTH(contents)), 0) FROM orders "
                         "WHERE dealer_id = ?1");
        const std::uint64_t already =
            stored.bind(1, dealerId).step() ? static_cast<std::uint64_t>(stored.integer(0)) : 0;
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
    for (const OrderFile& file : files) {
        if (stage.empty()) insertOrderRow(dealerId, file, now, stage);
        if (queueOrderAcks) {
            const OrderAck ack = MakeOrderAck(dealerId, file.name, file.contents.size(), now);
            Statement(db_,
                      "INSERT INTO acks (dealer_id, name, contents, queued_at) "
                      "VALUES (?1, ?2, ?3, ?4)")
                .bind(1, dealerId)
                .bind(2, ack.name)
                .bindBlob(3, ack.contents)
                .bind(4, now)
                .run();
        }
    }
}

std::vector<StoredOrder> TrvStore::listOrders(std::optional<std::string> dealerId) {
    auto lock = db_.lock();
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

void TrvStore::queueAck(std::string_view dealerId, std::string_view name,
                        std::string_view contents) {
    auto lock = db_.lock();
    requireDealer(dealerId);
    Statement(db_,
              "INSERT INTO acks (dealer_id, name, contents, queued_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, dealerId)
        .bind(2, name)
        .bindBlob(3, contents)
        .bind(4, clock_())
        .run();
}

void TrvStore::queueAcks(std::string_view dealerId,
                         const std::vector<std::pair<std::string, std::string>>& acks) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    lockDealer(dealerId);
    for (const auto& [name, contents] : acks) {
        Statement(db_,
                  "INSERT INTO acks (dealer_id, name, contents, queued_at) "
                  "VALUES (?1, ?2, ?3, ?4)")
            .bind(1, dealerId)
            .bind(2, name)
            .bindBlob(3, contents)
            .bind(4, clock_())
            .run();
    }
    transaction.commit();
}

std::int64_t TrvStore::recordListAnswer(std::string_view dealerId, std::string_view list,
                                        const std::vector<std::int64_t>& rowIds) {
    Statement insert(db_,
                     "INSERT INTO list_answers (dealer_id, list, served_at, records) "
                     "VALUES (?1, ?2, ?3, ?4) RETURNING id");
    insert.bind(1, dealerId)
        .bind(2, list)
        .bind(3, clock_())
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

void TrvStore::serveList(std::string_view dealerId, std::string_view list,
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
    lockDealer(dealerId);
    Statement query(db_, select);
    query.bind(1, dealerId).bind(2, static_cast<std::int64_t>(limit));
    bindBudget(query);
    std::vector<std::int64_t> ids;
    while (query.step()) ids.push_back(takeRow(query));
    if (!ids.empty()) recordListAnswer(dealerId, list, ids);
    transaction.commit();
}

std::vector<QueuedAck> TrvStore::serveAcks(std::string_view dealerId, std::size_t limit) {
    std::vector<QueuedAck> acks;
    serveList(dealerId, "acks",
              "SELECT id, name, contents FROM acks WHERE dealer_id = ?1 ORDER BY id LIMIT ?2",
              limit, std::nullopt, [&](Statement& row) {
                  acks.push_back({row.text(1), row.text(2)});
                  return row.integer(0);
              });
    return acks;
}

std::vector<QueuedAck> TrvStore::pendingAcks(std::string_view dealerId) {
    auto lock = db_.lock();
    Statement query(db_, "SELECT name, contents FROM acks WHERE dealer_id = ?1 ORDER BY id");
    query.bind(1, dealerId);
    std::vector<QueuedAck> acks;
    while (query.step()) acks.push_back({query.text(0), query.text(1)});
    return acks;
}

int TrvStore::purgeAcks(std::string_view dealerId, const std::vector<std::string>& names) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    if (!db_.lockDealer(dealerId)) return 0;
    Statement purge(db_,
                    "DELETE FROM acks WHERE dealer_id = ?1 AND name = ?2 "
                    "AND served_in IS NOT NULL");
    int removed = 0;
    for (const std::string& name : names) {
        purge.bind(1, dealerId).bind(2, name).run();
        removed += static_cast<int>(purge.changes());
        purge.reset();
    }
    if (removed > 0) pruneListAnswers(dealerId);
    transaction.commit();
    return removed;
}

void TrvStore::queueDownload(std::string_view dealerId, std::string_view storedName,
                             std::string_view bytes, std::string_view description) {
    auto lock = db_.lock();
    requireDealer(dealerId);
    Statement(db_,
              "INSERT INTO downloads (dealer_id, stored_name, bytes, description, queued_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, dealerId)
        .bind(2, storedName)
        .bindBlob(3, bytes)
        .bind(4, description)
        .bind(5, clock_())
        .run();
}

namespace {

// A row of stored name, bytes, description and downloaded_at.
QueuedDownload ReadDownload(Statement& row) {
    QueuedDownload download{row.text(0), row.text(1), row.text(2), std::nullopt};
    if (!row.isNull(3)) download.downloadedAt = row.integer(3);
    return download;
}

std::vector<QueuedDownload> ReadDownloads(Statement& query) {
    std::vector<QueuedDownload> downloads;
    while (query.step()) downloads.push_back(ReadDownload(query));
    return downloads;
}

}  // namespace

std::vector<QueuedDownload> TrvStore::serveDownloads(std::string_view dealerId, std::size_t limit,
                                                     std::optional<std::uint64_t> maxBytes) {
    // The sizes are summed over the waiting downloads in queue order, from the lengths alone
    // (neither backend reads a value's bytes to give its length); a download goes when the sum
    // up to it stays within the budget, or when it is the first with any bytes. Only the rows
    // that go are read whole.
    constexpr std::string_view kWithinBudget =
        "SELECT d.stored_name, d.bytes, d.description, d.downloaded_at, d.id FROM downloads d "
        "JOIN (SELECT id, length(bytes) AS size, SUM(length(bytes)) OVER (ORDER BY id) AS total "
        "FROM downloads WHERE dealer_id = ?1 AND downloaded_at IS NULL ORDER BY id LIMIT ?2) w "
        "ON w.id = d.id WHERE w.total <= ?3 OR w.total = w.size ORDER BY d.id";
    constexpr std::string_view kAny =
        "SELECT stored_name, bytes, description, downloaded_at, id FROM downloads "
        "WHERE dealer_id = ?1 AND downloaded_at IS NULL ORDER BY id LIMIT ?2";
    const std::optional<std::int64_t> budget =
        maxBytes ? std::optional(static_cast<std::int64_t>(std::min<std::uint64_t>(
                       *maxBytes, std::numeric_limits<std::int64_t>::max())))
                 : std::nullopt;
    std::vector<QueuedDownload> downloads;
    serveList(dealerId, "downloads", std::string(budget ? kWithinBudget : kAny), limit, budget,
              [&](Statement& row) {
                  downloads.push_back(ReadDownload(row));
                  return row.integer(4);
              });
    return downloads;
}

std::vector<QueuedDownload> TrvStore::pendingDownloads(std::string_view dealerId) {
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT stored_name, bytes, description, downloaded_at FROM downloads "
                    "WHERE dealer_id = ?1 AND downloaded_at IS NULL ORDER BY id");
    query.bind(1, dealerId);
    return ReadDownloads(query);
}

std::vector<QueuedDownload> TrvStore::allDownloads(std::string_view dealerId) {
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT stored_name, bytes, description, downloaded_at FROM downloads "
                    "WHERE dealer_id = ?1 ORDER BY id");
    query.bind(1, dealerId);
    return ReadDownloads(query);
}

int TrvStore::markDownloads(std::string_view dealerId, const std::vector<std::string>& names) {
    const std::int64_t now = clock_();
    auto lock = db_.lock();
    Transaction transaction(db_);
    if (!db_.lockDealer(dealerId)) return 0;
    // A marked download can never be confirmed again, so it lets go of its list answer.
    Statement mark(db_,
                   "UPDATE downloads SET downloaded_at = ?3, served_in = NULL WHERE dealer_id = ?1 "
                   "AND stored_name = ?2 AND downloaded_at IS NULL AND served_in IS NOT NULL");
    int marked = 0;
    for (const std::string& name : names) {
        mark.bind(1, dealerId).bind(2, name).bind(3, now).run();
        marked += static_cast<int>(mark.changes());
        mark.reset();
    }
    if (marked > 0) pruneListAnswers(dealerId);
    transaction.commit();
    return marked;
}

std::int64_t TrvStore::pruneListAnswers(std::optional<std::string_view> dealerId) {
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

PruneResult TrvStore::prune(const RetentionPolicy& policy) {
    const std::int64_t now = clock_();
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
    result.listAnswers = pruneListAnswers(std::nullopt);
    transaction.commit();
    return result;
}

std::int64_t TrvStore::listAnswerCount() {
    auto lock = db_.lock();
    Statement query(db_, "SELECT COUNT(*) FROM list_answers");
    return query.step() ? query.integer(0) : 0;
}

}  // namespace trv::server
