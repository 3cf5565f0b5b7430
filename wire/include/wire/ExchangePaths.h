#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace trv::wire {

// The exchanges, in the order in which the agent's configuration file lists their keys.
enum class Exchange {
    Upload,
    AckList,
    PurgeAcks,
    DownloadList,
    MarkDownloads,
    OnlineStatus,
    DealerStatus,
    WebApp,
    Authenticate,
    DownloadComplete,
};
inline constexpr std::size_t kExchangeCount = 10;

struct ExchangeKey {
    Exchange exchange;
    // The key in section APP of the agent's Parcelon.ini that holds the exchange's path.
    const char* iniKey;
    // The server's path when none is set, without a leading slash, as the ini file holds it:
    // the agent composes scheme, "://", host, "/" and the path.
    std::string_view defaultPath;
};

inline constexpr std::array<ExchangeKey, kExchangeCount> kExchangeKeys = {{
    {Exchange::Upload, "UploadURL", "trv/Upload"},
    {Exchange::AckList, "AckDownloadURL", "trv/Acks"},
    {Exchange::PurgeAcks, "PurgeAcksURL", "trv/PurgeAcks"},
    {Exchange::DownloadList, "FileDownloadURL", "trv/Files"},
    {Exchange::MarkDownloads, "MarkDownloadsURL", "trv/MarkDownloads"},
    {Exchange::OnlineStatus, "OnlineStatusURL", "trv/OnlineStatus"},
    {Exchange::DealerStatus, "DealerStatusURL", "trv/DealerStatus"},
    {Exchange::WebApp, "TRVURL", "trv/App"},
    {Exchange::Authenticate, "AuthenticateURL", "trv/Authenticate"},
    {Exchange::DownloadComplete, "DownloadCompleteURL", "trv/DownloadComplete"},
}};

const ExchangeKey& KeyOf(Exchange exchange);
const char* IniKeyOf(Exchange exchange);

}  // namespace trv::wire
