#include "DealerRecords.h"

#include <stdexcept>
#include <utility>

#include "GuessBudget.h"
#include "PasswordHash.h"
#include "base/Text.h"

namespace trv::server {

namespace {

constexpr std::size_t kSessionTokenBytes = 16;

// The client a session belongs to, by the same rule as the guess budgets' sources.
std::string SessionSourceOf(std::string_view address) {
    return GuessSourceOf(address);
}

}  // namespace

DealerRecords::DealerRecords(StoreContext& store, PasswordCheckSettings passwordChecks)
    : store_(store), db_(store.db()), passwordChecks_(std::move(passwordChecks)) {}

void DealerRecords::setKeptCheckSeconds(std::int64_t seconds) {
    keptCheckSeconds_ = seconds;
}

void DealerRecords::addDealer(std::string_view id, std::string_view password, AccountState account,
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

bool DealerRecords::updateDealer(std::string_view id, std::optional<AccountState> account,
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

std::optional<Dealer> DealerRecords::findDealer(std::string_view id) {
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
    dealer.online =
        dealer.account == AccountState::Active &&
        store_.sessionAlive(query.integer(7) != 0,
                            query.isNull(8) ? std::nullopt : std::optional(query.integer(8)));
    return dealer;
}

std::optional<DealerRecords::StoredCredentials> DealerRecords::storedCredentials(
    std::string_view id) {
    const std::int64_t now = store_.now();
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

std::string DealerRecords::StoredCredentials::rowVersion() const {
    // The salt makes every stored hash new, so this changes with each password change, and
    // with every change of the states, which a remembered check must not outlive.
    return hash + "|" + account + "|" + credit;
}

bool DealerRecords::checkPassword(std::string_view id, std::string_view password) {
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
            .bind(4, store_.now() + keptCheckSeconds_)
            .run();
    }
    return true;
}

std::optional<std::string> DealerRecords::canonicalId(std::string_view id) {
    auto lock = db_.lock();
    Statement query(db_, "SELECT id FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || !EqualsIgnoringCase(query.text(0), id)) return std::nullopt;
    return query.text(0);
}

LoginOutcome DealerRecords::login(std::string_view id, std::string_view password,
                                  const LoginDetails& details, std::string_view address) {
    if (!checkPassword(id, password)) return LoginOutcome::Refused;
    return recordLogin(id, details, address);
}

LoginOutcome DealerRecords::recordLogin(std::string_view id, const LoginDetails& details,
                                        std::string_view address) {
    const std::int64_t now = store_.now();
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

std::optional<std::string> DealerRecords::sessionDealer(std::string_view id,
                                                        std::string_view address) {
    auto lock = db_.lock();
    Statement query(db_,
                    "SELECT id, session_active, last_activity_at, account_state, "
                    "session_address FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || !EqualsIgnoringCase(query.text(0), id)) return std::nullopt;
    if (query.text(3) != "active" || query.isNull(4) || query.text(4) != SessionSourceOf(address)) {
        return std::nullopt;
    }
    if (!store_.sessionAlive(query.integer(1) != 0,
                             query.isNull(2) ? std::nullopt : std::optional(query.integer(2)))) {
        return std::nullopt;
    }
    return query.text(0);
}

bool DealerRecords::onlineLocked(std::string_view id) {
    Statement query(db_,
                    "SELECT session_active, last_activity_at, account_state FROM dealers "
                    "WHERE id = ?1");
    if (!query.bind(1, id).step() || query.text(2) != "active") return false;
    return store_.sessionAlive(query.integer(0) != 0,
                               query.isNull(1) ? std::nullopt : std::optional(query.integer(1)));
}

bool DealerRecords::isOnline(std::string_view id) {
    auto lock = db_.lock();
    return onlineLocked(id);
}

std::string DealerRecords::touchSession(std::string_view id) {
    // Each page gets a token of its own; only its hash is stored, so the database never
    // holds what ends a session.
    const std::string token = RandomHex(kSessionTokenBytes);
    auto lock = db_.lock();
    Statement update(db_,
                     "UPDATE dealers SET session_active = 1, last_activity_at = ?2, "
                     "session_token = ?3 WHERE id = ?1 AND account_state = 'active'");
    update.bind(1, id).bind(2, store_.now()).bind(3, Sha256OfText(token)).run();
    return update.changes() > 0 ? token : std::string();
}

bool DealerRecords::logOff(std::string_view id) {
    auto lock = db_.lock();
    Statement update(db_,
                     "UPDATE dealers SET session_active = 0, session_token = NULL WHERE id = ?1");
    update.bind(1, id).run();
    return update.changes() > 0;
}

bool DealerRecords::logOffWithToken(std::string_view id, std::string_view token) {
    auto lock = db_.lock();
    Statement query(db_, "SELECT session_token FROM dealers WHERE id = ?1");
    if (!query.bind(1, id).step() || query.isNull(0)) return false;
    if (token.empty() || !ConstantTimeEquals(query.text(0), Sha256OfText(token))) return false;
    Statement(db_, "UPDATE dealers SET session_active = 0, session_token = NULL WHERE id = ?1")
        .bind(1, id)
        .run();
    return true;
}

}  // namespace trv::server
