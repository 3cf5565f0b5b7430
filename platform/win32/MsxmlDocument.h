#pragma once

#include <memory>

#include "platform/XmlDocument.h"

namespace trv::win32 {

// XML documents on the system's MSXML document object, created by class name from
// "MSXML.DOMDocument", "Microsoft.XMLDOM" and "MSXML2.DOMDocument", the first that can be
// created. As in the object's default configuration, white space alone between elements
// is no node and the declaration is the first child; unlike it, the text of mixed content
// keeps its outer blanks, and no DTD is ever read or external entity resolved: a text
// with a document type is refused.
class MsxmlDocumentFactory final : public XmlDocumentFactory {
  public:
    std::unique_ptr<XmlDocument> create() override;
    std::unique_ptr<XmlListReader> createListReader(ListRecords& records) override;
};

}  // namespace trv::win32
