#include "ReceivedBatch.h"

#include "wire/NameList.h"

namespace trv::agent {

void ReceivedBatch::startFile(const std::string& path) {
    if (fileOpen_) files_->endFile(false);
    fileOpen_ = false;
    files_->startFile(path);
    fileOpen_ = true;
}

void ReceivedBatch::keepFile(std::string_view serverName) {
    files_->endFile(true);
    fileOpen_ = false;
    ++kept_;
    wire::AppendToNameList(serverNames_, serverName);
}

void ReceivedBatch::refuse(const Failure& failure) {
    if (fileOpen_) files_->endFile(false);
    fileOpen_ = false;
    if (!refusal_) refusal_ = failure;
}

std::size_t ReceivedBatch::storeThenConfirm(
    const std::function<void(const std::string& names)>& confirm) {
    if (fileOpen_) files_->endFile(false);
    fileOpen_ = false;
    files_->storeAll();
    if (refusal_) throw *refusal_;
    confirm(serverNames_);
    return kept_;
}

}  // namespace trv::agent
