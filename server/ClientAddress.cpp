/*
 * Works out which address a request came from when proxies may stand in between. Listed networks
 * and addresses to be tested are both reduced to raw bytes, so matching compares bits and not
 * spelling. The forwarding headers are consulted only once the peer itself matches a listed
 * network; otherwise the peer is the answer.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace trv::server {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The address's bytes: 4 for IPv4 (an IPv4 address mapped into IPv6 included), 16 for IPv6.
std::optional<std::vector<unsigned char>> AddressBytes(std::string_view text) {
    // inet_pton needs a terminated string, which a view into a longer header value is not.
    const std::string address(Trimmed(text));
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        return std::vector<unsigned char>(bytes, bytes + 4);
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
            return std::vector<unsigned char>(bytes + 12, bytes + 16);
        }
        return std::vector<unsigned char>(bytes, bytes + 16);
    }
    return std::nullopt;
}

bool InNetwork(const std::vector<unsigned char>& address, const std::vector<unsigned char>& network,
               unsigned prefix) {
    // IPv4 and IPv6 never match each other, and equal sizes keep the comparisons below within both
    // arrays.
    if (address.size() != network.size()) return false;
    const unsigned whole = prefix / 8;
    if (!std::equal(network.begin(), network.begin() + whole, address.begin())) return false;
    const unsigned rest = prefix % 8;
    // Returning here also keeps a full-length prefix from indexing one past the last byte.
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (address[whole] & mask) == (network[whole] & mask);
}

}  // namespace

void TrustedProxies::add(std::string_view addressOrNetwork) {
    const std::size_t slash = addressOrNetwork.find('/');
    const auto bytes = AddressBytes(addressOrNetwork.substr(0, slash));
    if (!bytes) {
        throw std::invalid_argument("not an IP address or network: " +
                                    std::string(addressOrNetwork));
    }
    const unsigned bits = static_cast<unsigned>(bytes->size() * 8);
    unsigned prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = addressOrNetwork.substr(slash + 1);
        // At most three digits keep stoul from overflowing; the check against the address length
        // follows.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            throw std::invalid_argument("not a network prefix: " + std::string(addressOrNetwork));
        }
        prefix = static_cast<unsigned>(std::stoul(std::string(digits)));
        if (prefix > bits) {
            throw std::invalid_argument("network prefix too long: " +
                                        std::string(addressOrNetwork));
        }
    }
    networks_.push_back({*bytes, prefix});
}

bool TrustedProxies::contains(std::string_view address) const {
    const auto bytes = AddressBytes(address);
    if (!bytes) return false;
    return std::any_of(networks_.begin(), networks_.end(), [&](const Network& network) {
        return InNetwork(*bytes, network.bytes, network.prefix);
    });
}

std::string TrustedProxies::clientOf(const std::string& peer, const NameValues& headers) const {
    // Any client can send these headers, so from a peer that is not listed they are ignored.
    if (!contains(peer)) return peer;
    // Every X-Forwarded-For line, in order, makes one list; each proxy adds on the right.
    std::vector<std::string_view> forwarded;
    std::string_view realIp;
    for (const auto& [name, value] : headers) {
        if (name.size() == 15 && strncasecmp(name.c_str(), "X-Forwarded-For", 15) == 0) {
            std::string_view list = value;
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                forwarded.push_back(Trimmed(list.substr(0, comma)));
                // Without this, npos + 1 would wrap to 0, nothing would be removed and the loop
                // would not end.
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (name.size() == 9 && strncasecmp(name.c_str(), "X-Real-IP", 9) == 0 &&
                   realIp.empty()) {
            realIp = Trimmed(value);
        }
    }
    for (auto entry = forwarded.rbegin(); entry != forwarded.rend(); ++entry) {
        // What is not an address cannot be told apart from a forgery; the proxy that wrote
        // it is the last word that can be trusted.
        if (!AddressBytes(*entry)) return peer;
        if (!contains(*entry)) return std::string(*entry);
    }
    // Every entry was a listed proxy, so the left-most, the farthest from this server, is taken.
    if (!forwarded.empty()) return std::string(forwarded.front());
    // Reached only when X-Forwarded-For gave no entry at all.
    if (!realIp.empty() && AddressBytes(realIp)) return std::string(realIp);
    return peer;
}

}  // namespace trv::server
