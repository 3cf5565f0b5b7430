#include "TransferDisplay.h"

namespace trv::agent {

TransferDisplay::TransferDisplay(WindowToolkit& windows, const Clock& clock, std::string title)
    : windows_(windows), clock_(clock), started_(clock.now()) {
    view_.title = std::move(title);
}

TransferDisplay::~TransferDisplay() {
    showStoring();
    if (shown_) windows_.closeTransfer();
}

void TransferDisplay::sendingFiles(std::vector<std::string> names,
                                   std::vector<std::uint64_t> starts, std::uint64_t bodyLength) {
    sending_ = true;
    names_ = std::move(names);
    starts_ = std::move(starts);
    nextFile_ = 0;
    view_.files = static_cast<int>(names_.size());
    view_.bytes = 0;
    view_.bytesTotal = bodyLength;
    if (names_.empty()) {
        show(true);
    } else {
        showFile(0);
    }
}

void TransferDisplay::allSent() {
    while (nextFile_ < names_.size()) showFile(nextFile_);
    view_.bytes = view_.bytesTotal;
    if (shown_) show(false);
}

void TransferDisplay::storing(const std::string& name, int number, int files) {
    {
        std::lock_guard lock(storingMutex_);
        storing_.push_back({name, number, files});
    }
    if (std::this_thread::get_id() == owner_) showStoring();
}

void TransferDisplay::showStoring() {
    std::vector<StoredFile> files;
    {
        std::lock_guard lock(storingMutex_);
        files.swap(storing_);
    }
    for (const StoredFile& file : files) {
        view_.name = file.name;
        view_.file = file.number;
        view_.files = file.files;
        show(true);
    }
}

bool TransferDisplay::moved(const TransferCount& count) {
    showStoring();
    if (sending_) {
        // Every file whose start the bytes sent have passed has been begun, each shown in its
        // turn however many went in one piece.
        view_.bytes = count.sent;
        view_.bytesTotal = count.sendTotal;
        while (nextFile_ < names_.size() && count.sent > starts_[nextFile_]) showFile(nextFile_);
    } else if (!confirming_) {
        // The list arriving; the confirmation after the files are stored keeps its count.
        view_.bytes = count.received;
        view_.bytesTotal = count.receiveTotal;
    }
    if (shown_ || clock_.now() - started_ >= kMoment) show(false);
    return true;
}

void TransferDisplay::showFile(std::size_t index) {
    view_.file = static_cast<int>(index) + 1;
    view_.name = names_[index];
    nextFile_ = index + 1;
    show(true);
}

void TransferDisplay::show(bool step) {
    view_.step = step;
    windows_.showTransfer(view_);
    shown_ = true;
}

}  // namespace trv::agent
