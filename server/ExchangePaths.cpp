#include "ExchangePaths.h"

#include "base/Text.h"

namespace trv::server {

const std::array<ExchangeInfo, kExchangeCount>& AllExchanges() {
    // The options are the server's own; the keys and default paths are what the agent reads.
    static constexpr std::array<std::string_view, kExchangeCount> kOptions = {
        "--upload-path",         "--acks-path",
        "--purge-acks-path",     "--files-path",
        "--mark-downloads-path", "--online-status-path",
        "--dealer-status-path",  "--app-path",
        "--authenticate-path",   "--download-complete-path",
    };
    static const std::array<ExchangeInfo, kExchangeCount> kExchanges = [] {
        std::array<ExchangeInfo, kExchangeCount> exchanges{};
        for (std::size_t i = 0; i < kExchangeCount; ++i) {
            const wire::ExchangeKey& key = wire::kExchangeKeys[i];
            exchanges[i] = {key.exchange, key.iniKey, kOptions[i], key.defaultPath};
        }
        return exchanges;
    }();
    return kExchanges;
}

ExchangePaths::ExchangePaths() {
    for (const ExchangeInfo& info : AllExchanges()) set(info.exchange, info.defaultPath);
}

void ExchangePaths::set(Exchange exchange, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    paths_[static_cast<std::size_t>(exchange)] = std::string(path);
}

const std::string& ExchangePaths::path(Exchange exchange) const {
    return paths_[static_cast<std::size_t>(exchange)];
}

std::string ExchangePaths::route(Exchange exchange) const {
    return "/" + path(exchange);
}

std::optional<Exchange> ExchangePaths::find(std::string_view requestPath) const {
    for (const ExchangeInfo& info : AllExchanges()) {
        if (EqualsIgnoringCase(requestPath, route(info.exchange))) return info.exchange;
    }
    return std::nullopt;
}

std::string ExchangePaths::iniSection(std::string_view hostAndPort,
                                      std::optional<int> pollSeconds) const {
    std::string section = "[APP]\n";
    if (!hostAndPort.empty()) section += "IISIPAddress=" + std::string(hostAndPort) + "\n";
    if (pollSeconds) section += "AckPollPeriodSeconds=" + std::to_string(*pollSeconds) + "\n";
    for (const ExchangeInfo& info : AllExchanges()) {
        section += std::string(info.iniKey) + "=" + path(info.exchange) + "\n";
    }
    return section;
}

}  // namespace trv::server
