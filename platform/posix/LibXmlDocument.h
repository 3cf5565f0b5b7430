#pragma once

#include <memory>

#include "platform/XmlDocument.h"

namespace trv::posix {

// XML documents on libxml2, read strictly: a text that is not well-formed XML 1.0 (with
// namespaces) is refused, and so is any document type declaration, so that no DTD, no
// external entity and no entity of the document's own is ever read or expanded. Nothing is
// fetched over the network, and the library prints nothing: the first error becomes the
// parse error reason.
class LibXmlDocumentFactory final : public XmlDocumentFactory {
  public:
    std::unique_ptr<XmlDocument> create() override;
    // Reads the list while it arrives, with the parser's events (LibXmlListReader.h).
    std::unique_ptr<XmlListReader> createListReader(ListRecords& records) override;
};

}  // namespace trv::posix
