/*
 * Turns queued acknowledgements and downloads into XML record lists, one record an entry with its
 * name first, and reckons the length of a one-download list from the contents' size alone.
 */
#include "RecordList.h"

#include "Base64.h"
#include "wire/RecordList.h"

namespace trv::server {

std::string AckListXml(const std::vector<QueuedAck>& acks) {
    wire::RecordListWriter list(wire::kAckList);
    for (const QueuedAck& ack : acks) list.add({ack.name, ack.contents});
    return list.take();
}

std::string DownloadListXml(const std::vector<QueuedDownload>& downloads) {
    wire::RecordListWriter list(wire::kDownloadList);
    for (const QueuedDownload& download : downloads) {
        list.add({download.storedName, EncodeBase64Lines(download.bytes), download.description});
    }
    return list.take();
}

std::uint64_t DownloadListSize(std::string_view storedName, std::uint64_t bytes,
                               std::string_view description) {
    // The markup is what an empty download of no name and no description gets.
    static const std::uint64_t kMarkup = DownloadListXml({QueuedDownload{}}).size();
    // The sum is right only while Base64LinesSize gives the length EncodeBase64Lines would
    // produce; the markup is measured once, on the first call.
    return kMarkup + wire::EscapeXmlText(storedName).size() + Base64LinesSize(bytes) +
           wire::EscapeXmlText(description).size();
}

}  // namespace trv::server
