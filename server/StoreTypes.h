#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// What the store's records hold, as its callers see them.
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

// An order file as an upload carried it: views into the buffer that holds the upload (or the
// caller's strings), which must outlive the store's call, so the store writes it without a copy.
struct OrderFile {
    std::string_view name;
    std::string_view contents;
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

}  // namespace trv::server
