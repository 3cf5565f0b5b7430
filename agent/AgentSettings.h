#pragma once

#include <cstdint>
#include <string>

namespace trv::agent {

// The agent's configuration and the server addresses composed from it, once per run.
struct AgentSettings {
    std::string IISIPAddress;
    std::int16_t AckPollPeriodSeconds = 0;
    std::string ConnectionType;  // "RAS", "ISP", "WWW", "LAN"; may be changed by the dial
    std::string DUNName;         // may be changed by the dial
    std::string AgentVersion;

    std::string UploadURL;
    std::string AckDownloadURL;
    std::string PurgeAcksURL;
    std::string FileDownloadURL;
    std::string MarkDownloadsURL;
    std::string OnlineStatusURL;
    std::string DealerStatusURL;
    std::string TRVURL;
    std::string AuthenticateURL;
    std::string DownloadCompleteURL;

    // The login address with an empty password, for failure reports: a report must never
    // carry the dealer's password.
    std::string AuthenticateURLForReports;
};

}  // namespace trv::agent
