#include "ExchangeName.h"

namespace trv::server {

std::string_view ExchangeName(Exchange exchange) {
    switch (exchange) {
        case Exchange::Upload:
            return "upload";
        case Exchange::AckList:
            return "ack_list";
        case Exchange::PurgeAcks:
            return "purge_acks";
        case Exchange::DownloadList:
            return "download_list";
        case Exchange::MarkDownloads:
            return "mark_downloads";
        case Exchange::OnlineStatus:
            return "online_status";
        case Exchange::DealerStatus:
            return "dealer_status";
        case Exchange::WebApp:
            return "web_app";
        case Exchange::Authenticate:
            return "authenticate";
        case Exchange::DownloadComplete:
            return "download_complete";
    }
    return "unknown";
}

}  // namespace trv::server
