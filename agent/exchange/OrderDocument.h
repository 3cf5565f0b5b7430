#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BodySource.h"

namespace trv::agent {

// One order file as it goes into the order document.
struct OrderFile {
    std::string name;  // the file name, without folders
    std::string text;  // the file's lines joined with CR LF
};

// The order document, as wire/OrderDocument.h lays it out. Each file's text is released as soon as
// it is in the document, so building needs little more memory than the document itself.
std::string BuildOrderDocument(std::vector<OrderFile>&& files);

// An order file still on disk: its name in the document and where it is read from.
struct OrderFileEntry {
    std::string name;
    std::string path;
};

// The same document as BuildOrderDocument gives, produced while it is sent: only one file's
// piece is in memory at a time. Constructing it reads every file once, so that a missing file
// fails before anything is sent, the length is known for the request's head, and `observe`
// sees every byte of the document in order (for a digest that must precede the body). Each
// later pass reads the files again; a file whose piece has changed length since then fails
// the pass rather than sending a body of another length than announced.
class OrderDocumentSource final : public BodySource {
  public:
    // The file's lines joined with CR LF, as UTF-8; failures pass through.
    using TextReader = std::function<std::string(const std::string& path)>;

    OrderDocumentSource(std::vector<OrderFileEntry> files, TextReader readText,
                        const std::function<void(std::string_view)>& observe,
                        std::string failureSource);

    std::uint64_t size() const override { return size_; }
    // Where each file's piece begins in the document, in the order of the files.
    std::vector<std::uint64_t> fileStarts() const;
    void restart() override;
    std::size_t read(char* buffer, std::size_t capacity) override;

  private:
    // The document's piece `index` in place of what `bytes` held: 0 the document's start,
    // then one per file, then its end. Reusing the buffer spares an allocation per file.
    void producePiece(std::size_t index, std::string& bytes) const;

    std::vector<OrderFileEntry> files_;
    TextReader readText_;
    std::string failureSource_;
    std::vector<std::uint64_t> fileSizes_;
    std::uint64_t size_ = 0;

    std::size_t next_ = 0;  // the piece to produce after current_
    std::string current_;
    std::size_t offset_ = 0;  // in current_
};

}  // namespace trv::agent
