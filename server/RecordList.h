#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

// The acknowledgement and download list answers (wire/RecordList.h) of what the store hands
// out; an empty queue gives an empty answer. A download's contents go in base64.
std::string AckListXml(const std::vector<QueuedAck>& acks);
std::string DownloadListXml(const std::vector<QueuedDownload>& downloads);
// The length of DownloadListXml's answer for one download of that name, size and description,
// reckoned without the contents.
std::uint64_t DownloadListSize(std::string_view storedName, std::uint64_t bytes,
                               std::string_view description);

}  // namespace trv::server
