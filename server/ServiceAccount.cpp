/*
 * Decides whether an HTTP Basic Authorization header carries the configured user and one of the
 * accepted passwords. The header is cut down step by step, from scheme to Base64 text to
 * "user:password", and a malformed step refuses it at once. Only a well-formed pair reaches the
 * comparisons.
 */
#include "ServiceAccount.h"

#include "Base64.h"
#include "PasswordHash.h"
#include "base/Text.h"

namespace trv::server {

ServiceAccount::ServiceAccount(std::string user, std::vector<std::string> passwords)
    : user_(std::move(user)), passwords_(std::move(passwords)) {}

bool ServiceAccount::accepts(std::string_view authorization) const {
    constexpr std::string_view kScheme = "basic ";
    if (authorization.size() <= kScheme.size() ||
        !EqualsIgnoringCase(authorization.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    std::string_view encoded = authorization.substr(kScheme.size());
    while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
    const std::optional<std::string> credentials = DecodeBase64(encoded);
    if (!credentials) return false;
    const std::size_t colon = credentials->find(':');
    if (colon == std::string::npos) return false;
    const std::string_view user = std::string_view(*credentials).substr(0, colon);
    const std::string_view password = std::string_view(*credentials).substr(colon + 1);
    // Every check always runs, so the answer time does not tell which part was wrong or
    // which password matched.
    const bool userMatches = EqualsIgnoringCase(user, user_);
    bool passwordMatches = false;
    for (const std::string& accepted : passwords_) {
        // The comparison stands left of ||, because on the right an earlier match would skip it.
        passwordMatches = ConstantTimeEquals(password, accepted) || passwordMatches;
    }
    return userMatches && passwordMatches;
}

}  // namespace trv::server
