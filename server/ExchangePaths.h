#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "wire/ExchangePaths.h"

namespace trv::server {

using wire::Exchange;
using wire::kExchangeCount;

struct ExchangeInfo {
    Exchange exchange;
    std::string_view iniKey;       // key in section APP of the agent's Parcelon.ini
    std::string_view option;       // command-line option that overrides the path
    std::string_view defaultPath;  // without a leading slash, as the ini file holds it
};

// In the order in which the agent's configuration file lists the keys.
const std::array<ExchangeInfo, kExchangeCount>& AllExchanges();

// The path of every exchange. The agent composes "http://" + host + "/" + path, so paths
// are kept without a leading slash; routes are matched without regard to letter case.
class ExchangePaths {
  public:
    ExchangePaths();  // the defaults, all under "trv/"

    void set(Exchange exchange, std::string_view path);
    const std::string& path(Exchange exchange) const;
    std::string route(Exchange exchange) const;  // "/" + path
    std::optional<Exchange> find(std::string_view requestPath) const;

    // The [APP] section for the agent: IISIPAddress when a host is given, the poll period
    // when given, and one line per path key.
    std::string iniSection(std::string_view hostAndPort, std::optional<int> pollSeconds) const;

  private:
    std::array<std::string, kExchangeCount> paths_;
};

}  // namespace trv::server
