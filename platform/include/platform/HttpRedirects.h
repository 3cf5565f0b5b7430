#pragma once

// The redirects the HTTP clients follow by themselves, the same on every system. The
// clients follow them hop by hop rather than leave it to the library, which would turn a
// POST answered with 301, 302 or 303 into a GET without its body, and whose rules for
// carrying the account to another host differ from one library to the next.

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// A chain of more redirects than this is a failure of the transfer, never an answer.
inline constexpr int kMostRedirects = 10;

// A GET follows every redirect that names a new address. A request that carries a body
// follows only 307 and 308, which keep its method and body; a 301, 302 or 303 would make it
// a GET without the body, so such an answer stays the request's answer.
constexpr bool FollowsRedirect(std::string_view method, int status) {
    if (status == 307 || status == 308) return true;
    return method == "GET" && (status == 301 || status == 302 || status == 303);
}

// Scheme, host and port of an address: the service account goes only where all three are
// those of the address the request was opened with.
struct UrlOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::uint32_t port = 0;

    bool operator==(const UrlOrigin&) const = default;
};

// A redirect leads only to http or https, and never from https back to plain http, where
// the query (the dealer's identity) and the account would travel readable by anyone.
inline bool RedirectAllowed(const UrlOrigin& from, const UrlOrigin& to) {
    if (to.scheme == "https") return from.scheme == "http" || from.scheme == "https";
    return to.scheme == "http" && from.scheme == "http";
}

}  // namespace trv
