#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PasswordCheckCache.h"
#include "StoreContext.h"
#include "StoreTypes.h"

namespace trv::server {

// The dealers' rows: their accounts, password checks and sessions. Dealer IDs are matched
// without regard to letter case.
class DealerRecords {
  public:
    // passwordChecks: how long a checked password is remembered and how many full checks of
    // unknown passwords a dealer may cause.
    DealerRecords(StoreContext& store, PasswordCheckSettings passwordChecks);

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
                       std::string_view address);
    // login() after the password was checked.
    LoginOutcome recordLogin(std::string_view id, const LoginDetails& details,
                             std::string_view address);
    // The dealer's stored identifier while its session is open for the client at `address`
    // (opened by a login from there, not logged off, not idle too long); nothing otherwise.
    std::optional<std::string> sessionDealer(std::string_view id, std::string_view address);
    // How long a passed password check is kept in the database when checks are kept (see
    // PasswordCheckSettings::keptCheckKey).
    void setKeptCheckSeconds(std::int64_t seconds);
    bool isOnline(std::string_view id);
    // Web application use keeps the session alive; returns the token its log-off form needs.
    std::string touchSession(std::string_view id);
    bool logOff(std::string_view id);
    bool logOffWithToken(std::string_view id, std::string_view token);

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

    StoreContext& store_;
    Database& db_;
    PasswordCheckCache passwordChecks_;
    std::int64_t keptCheckSeconds_ = 24 * 60 * 60;
};

}  // namespace trv::server
