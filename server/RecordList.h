#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TrvStore.h"

namespace trv::server {

// Escapes text for an element's content. CR is written as a character reference so that a
// parser hands it back instead of folding CR LF into LF; characters that XML 1.0 cannot
// carry at all (other control characters) are dropped.
std::string EscapeXmlText(std::string_view text);

// The lists the agent reads by position only: a root element whose children are records.
// There is no XML declaration, because the agent takes the document's first node as the
// root. An empty queue gives an empty answer.
std::string AckListXml(const std::vector<QueuedAck>& acks);
// Records hold the stored name, the contents in base64 and the description, in that order.
std::string DownloadListXml(const std::vector<QueuedDownload>& downloads);

}  // namespace trv::server
