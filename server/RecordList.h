#pragma once

#include <string>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

// The acknowledgement and download list answers (wire/RecordList.h) of what the store hands
// out; an empty queue gives an empty answer. A download's contents go in base64.
std::string AckListXml(const std::vector<QueuedAck>& acks);
std::string DownloadListXml(const std::vector<QueuedDownload>& downloads);

}  // namespace trv::server
