#pragma once

#include <string>
#include <string_view>

namespace trv::agent {

// The server, as the key IISIPAddress names it.
struct ServerAddress {
    std::string scheme;     // "http" or "https"
    std::string authority;  // host or host:port; an IPv6 address in brackets
};

// Reads IISIPAddress: a host name, an IPv4 address or an IPv6 address in brackets, with or
// without ":" and a port from 1 to 65535, optionally preceded by "http://" or "https://" (any
// case) and followed by one "/". The scheme is the address's own, else `schemeSetting` (the
// Scheme key, "" when it is empty), else http. Throws a Failure naming IISIPAddress for an
// empty or malformed address, and naming both keys when the address's scheme and the Scheme
// key disagree. Nothing else is checked: whether the name resolves is the connection's affair.
ServerAddress ReadServerAddress(std::string_view text, std::string_view schemeSetting,
                                const std::string& programTitle);

}  // namespace trv::agent
