#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "HttpExchange.h"

namespace trv::server {

// Proxies (addresses or networks, "ADDRESS[/PREFIX]") whose word on the client's address is
// taken: only a request from one of them has its client taken from X-Forwarded-For (the
// right-most address that is not itself a trusted proxy) or X-Real-IP.
class TrustedProxies {
  public:
    TrustedProxies() = default;
    // Throws std::invalid_argument for text that is not an address or network.
    void add(std::string_view addressOrNetwork);
    bool empty() const { return networks_.empty(); }
    bool contains(std::string_view address) const;

    // The client's address for a request from peer with these headers.
    std::string clientOf(const std::string& peer, const NameValues& headers) const;

  private:
    struct Network {
        std::vector<unsigned char> bytes;  // 4 or 16
        unsigned prefix = 0;
    };
    std::vector<Network> networks_;
};

}  // namespace trv::server
