#include "OrderDocument.h"

#include <algorithm>
#include <cstring>

#include "platform/Failure.h"

namespace trv {
namespace {

constexpr std::string_view kDocumentStart = "<orderfiles>";
constexpr std::string_view kNameStart = "<file><name>";
constexpr std::string_view kContentsStart = "</name><contents><![CDATA[";
constexpr std::string_view kFileEnd = "]]></contents></file>";
constexpr std::string_view kDocumentEnd = "</orderfiles>";
// Put in place of the ">" of a "]]>" in a text: the section ends after the "]]" and the
// next one starts with the ">".
constexpr std::string_view kCdataSplit = "]]><![CDATA[>";

void AppendEscapedName(std::string& document, std::string_view name) {
    for (char c : name) {
        switch (c) {
            case '\0':
                break;
            case '&':
                document += "&amp;";
                break;
            case '<':
                document += "&lt;";
                break;
            case '>':
                document += "&gt;";
                break;
            case '"':
                document += "&quot;";
                break;
            default:
                document += c;
        }
    }
}

// The text without NUL characters; the CDATA terminator is matched after they are gone, so
// that "]]\0>" cannot close the section once the NUL is removed. The runs between NULs and
// ">" are copied whole.
void AppendCdataText(std::string& document, std::string_view text) {
    std::size_t closingBrackets = 0;  // "]" in a row just before, NULs skipped
    std::size_t nextNul = text.find('\0');
    std::size_t nextGreater = text.find('>');
    std::size_t at = 0;
    while (at < text.size()) {
        if (nextNul < at) nextNul = text.find('\0', at);
        if (nextGreater < at) nextGreater = text.find('>', at);
        const std::size_t stop = std::min({nextNul, nextGreater, text.size()});
        const std::string_view run = text.substr(at, stop - at);
        document.append(run);
        const std::size_t lastOther = run.find_last_not_of(']');
        closingBrackets = lastOther == std::string_view::npos ? closingBrackets + run.size()
                                                              : run.size() - lastOther - 1;
        if (stop == text.size()) break;
        at = stop + 1;
        if (text[stop] == '\0') continue;
        document += closingBrackets >= 2 ? kCdataSplit : std::string_view(">");
        closingBrackets = 0;
    }
}

std::size_t EscapedSizeBound(std::string_view name) {
    return name.size() * 6;  // "&quot;" is the longest replacement
}

std::size_t FilePieceSizeBound(std::string_view name, std::string_view text) {
    // Exact for the text unless it holds "]]>", which grows by the split's length each time.
    return kNameStart.size() + kContentsStart.size() + kFileEnd.size() + EscapedSizeBound(name) +
           text.size();
}

void AppendFilePiece(std::string& document, std::string_view name, std::string_view text) {
    document += kNameStart;
    AppendEscapedName(document, name);
    document += kContentsStart;
    AppendCdataText(document, text);
    document += kFileEnd;
}

}  // namespace

std::string BuildOrderDocument(std::vector<OrderFile>&& files) {
    std::size_t size = kDocumentStart.size() + kDocumentEnd.size();
    for (const OrderFile& file : files) size += FilePieceSizeBound(file.name, file.text);
    std::string document;
    document.reserve(size);
    document += kDocumentStart;
    for (OrderFile& file : files) {
        AppendFilePiece(document, file.name, file.text);
        std::string().swap(file.text);
    }
    document += kDocumentEnd;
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
    std::uint64_t at = kDocumentStart.size();
    for (std::uint64_t size : fileSizes_) {
        starts.push_back(at);
        at += size;
    }
    return starts;
}

void OrderDocumentSource::producePiece(std::size_t index, std::string& bytes) const {
    bytes.clear();
    if (index == 0) {
        bytes = kDocumentStart;
    } else if (index > files_.size()) {
        bytes = kDocumentEnd;
    } else {
        const OrderFileEntry& file = files_[index - 1];
        const std::string text = readText_(file.path);
        bytes.reserve(FilePieceSizeBound(file.name, text));
        AppendFilePiece(bytes, file.name, text);
    }
}

void OrderDocumentSource::restart() {
    next_ = 0;
    current_.clear();
    offset_ = 0;
}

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

}  // namespace trv
