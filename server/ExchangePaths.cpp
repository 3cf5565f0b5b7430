#include "ExchangePaths.h"

#include "base/Text.h"

namespace trv::server {

const std::array<ExchangeInfo, kExchangeCount>& AllExchanges() {
    static const std::array<ExchangeInfo, kExchangeCount> kExchanges = {{
        {Exchange::Upload, "UploadURL", "--upload-path", "trv/Upload"},
        {Exchange::AckList, "AckDownloadURL", "--acks-path", "trv/Acks"},
        {Exchange::PurgeAcks, "PurgeAcksURL", "--purge-acks-path", "trv/PurgeAcks"},
        {Exchange::DownloadList, "FileDownloadURL", "--files-path", "trv/Files"},
        {Exchange::MarkDownloads, "MarkDownloadsURL", "--mark-downloads-path", "trv/MarkDownloads"},
        {Exchange::OnlineStatus, "OnlineStatusURL", "--online-status-path", "trv/OnlineStatus"},
        {Exchange::DealerStatus, "DealerStatusURL", "--dealer-status-path", "trv/DealerStatus"},
        {Exchange::WebApp, "TRVURL", "--app-path", "trv/App"},
        {Exchange::Authenticate, "AuthenticateURL", "--authenticate-path", "trv/Authenticate"},
        {Exchange::DownloadComplete, "DownloadCompleteURL", "--download-complete-path",
         "trv/DownloadComplete"},
    }};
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
