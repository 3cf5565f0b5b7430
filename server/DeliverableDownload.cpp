#include "DeliverableDownload.h"

#include <filesystem>
#include <stdexcept>

#include "RecordList.h"
#include "wire/AnswerLimit.h"

namespace trv::server {

void RefuseUndeliverableDownload(const std::string& path, std::string_view storedName,
                                 std::string_view description) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) return;  // reading it fails with the reason
    const std::uint64_t answer = DownloadListSize(storedName, bytes, description);
    if (answer <= wire::kDefaultMaxAnswerBytes) return;
    throw std::runtime_error(
        path + " is too large to download: its " + std::to_string(bytes) +
        " bytes make a list answer of " + std::to_string(answer) +
        " bytes in base64, more than the " + std::to_string(wire::kDefaultMaxAnswerMB) +
        " MB an agent takes (its MaxAnswerMB setting); split it into smaller files");
}

}  // namespace trv::server
