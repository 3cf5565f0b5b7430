#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/XmlDocument.h"

namespace trv {

// A list reader for a system whose parser reads whole documents only: it holds the text as it
// arrives and, at its end, reads it as a document and tells the records from its nodes.
class DocumentListReader final : public XmlListReader {
  public:
    DocumentListReader(std::unique_ptr<XmlDocument> document, ListRecords& records)
        : document_(std::move(document)), records_(records) {}

    void feed(std::string_view text) override { text_.append(text); }
    bool finish() override;
    std::string parseErrorReason() const override { return document_->parseErrorReason(); }

  private:
    std::unique_ptr<XmlDocument> document_;
    ListRecords& records_;
    std::string text_;
};

}  // namespace trv
