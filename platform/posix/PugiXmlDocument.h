#pragma once

#include <memory>

#include "platform/XmlDocument.h"

namespace trv::posix {

// XML documents on pugixml, set to keep the declaration, the document type, comments and
// processing instructions as nodes and to drop white space alone between elements. pugixml
// reads no DTD and resolves no external entity. It is more lenient than a validating parser
// in a few points that carry no data (text outside the root element is dropped, a repeated
// attribute or an unknown entity is kept as it stands).
class PugiXmlDocumentFactory final : public XmlDocumentFactory {
  public:
    std::unique_ptr<XmlDocument> create() override;
};

}  // namespace trv::posix
