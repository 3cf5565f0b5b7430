/*
 * Lays out orders as a start, one piece per file and an end, either in one string or piece by
 * piece through read(). The constructor's pass records the piece sizes, on which fileStarts() and
 * the length check in read() both rest.
 */
#include "OrderDocument.h"

#include <algorithm>
#include <cstring>

#include "platform/Failure.h"
#include "wire/OrderDocument.h"

namespace trv::agent {

std::string BuildOrderDocument(std::vector<OrderFile>&& files) {
    // The size bounds are summed first so that the document need not grow by reallocation, which
    // would briefly hold two copies.
    std::size_t size = wire::OrderDocumentStart().size() + wire::OrderDocumentEnd().size();
    for (const OrderFile& file : files) size += wire::OrderFileSizeBound(file.name, file.text);
    std::string document;
    document.reserve(size);
    document += wire::OrderDocumentStart();
    for (OrderFile& file : files) {
        wire::AppendOrderFile(document, file.name, file.text);
        // Swapping with an empty string gives up the buffer; clear() may keep its capacity.
        std::string().swap(file.text);
    }
    document += wire::OrderDocumentEnd();
    return document;
}

OrderDocumentSource::OrderDocumentSource(std::vector<OrderFileEntry> files, TextReader readText,
                                         const std::function<void(std::string_view)>& observe,
                                         std::string failureSource)
    : files_(std::move(files)),
      readText_(std::move(readText)),
      failureSource_(std::move(failureSource)) {
    fileSizes_.reserve(files_.size());
    std::string bytes;
    // Three files make five pieces: 0 is the start, 1 to 3 the files, 4 the end. Only the files'
    // sizes are recorded.
    for (std::size_t index = 0; index < files_.size() + 2; ++index) {
        producePiece(index, bytes);
        observe(bytes);
        size_ += bytes.size();
        if (index >= 1 && index <= files_.size()) fileSizes_.push_back(bytes.size());
    }
}

std::vector<std::uint64_t> OrderDocumentSource::fileStarts() const {
    std::vector<std::uint64_t> starts;
    starts.reserve(fileSizes_.size());
    // With a start of 10 bytes and files of 5 and 7, the starts are 10 and 15.
    std::uint64_t at = wire::OrderDocumentStart().size();
    for (std::uint64_t size : fileSizes_) {
        starts.push_back(at);
        at += size;
    }
    return starts;
}

void OrderDocumentSource::producePiece(std::size_t index, std::string& bytes) const {
    bytes.clear();
    if (index == 0) {
        bytes = wire::OrderDocumentStart();
    } else if (index > files_.size()) {
        bytes = wire::OrderDocumentEnd();
    } else {
        const OrderFileEntry& file = files_[index - 1];
        const std::string text = readText_(file.path);
        bytes.reserve(wire::OrderFileSizeBound(file.name, text));
        wire::AppendOrderFile(bytes, file.name, text);
    }
}

// An empty current piece with offset 0 counts as used up, so the next read() produces piece 0. The
// recorded sizes stay, as later passes are checked against them.
void OrderDocumentSource::restart() {
    next_ = 0;
    current_.clear();
    offset_ = 0;
}

// Fills the buffer across piece borders: with room for 10 bytes and 4 left in the piece, it copies
// 4, then takes up to 6 from the next. A result below the capacity, or 0, means the document has
// ended.
std::size_t OrderDocumentSource::read(char* buffer, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied < capacity) {
        if (offset_ == current_.size()) {
            if (next_ > files_.size() + 1) break;  // the whole document is out
            producePiece(next_, current_);
            offset_ = 0;
            if (next_ >= 1 && next_ <= files_.size() && current_.size() != fileSizes_[next_ - 1]) {
                throw Failure(error::kPathFileAccessError, failureSource_,
                              "The order file " + files_[next_ - 1].path +
                                  " changed while the orders were sent");
            }
            ++next_;
            continue;
        }
        const std::size_t length = std::min(capacity - copied, current_.size() - offset_);
        std::memcpy(buffer + copied, current_.data() + offset_, length);
        copied += length;
        offset_ += length;
    }
    return copied;
}

}  // namespace trv::agent
