#include "ReceivedBatch.h"

#include "ReceivedRecords.h"
#include "base/Text.h"
#include "platform/Failure.h"
#include "wire/NameList.h"

namespace trv::agent {

void ReceivedBatch::addRecords(const XmlDocument& list, const RecordToFile& recordToFile) {
    try {
        for (const auto& record : RecordsOf(list)) {
            Received one = recordToFile(*record);
            received_.push_back(std::move(one.file));
            wire::AppendToNameList(serverNames_, one.serverName);
        }
    } catch (const Failure&) {
        files_.writeFilesDurably(received_);
        throw;
    }
}

std::size_t ReceivedBatch::storeThenConfirm(
    const std::function<void(const std::string& names)>& confirm) {
    files_.writeFilesDurably(received_);
    confirm(serverNames_);
    return received_.size();
}

}  // namespace trv::agent
