#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/XmlDocument.h"

namespace trv::agent {

// The records of a list the server sends: the child nodes of the document's root element, in
// order. Only the structure counts, never element names. The declaration, comments and
// processing instructions around the root are no records.
std::vector<std::unique_ptr<XmlNode>> RecordsOf(const XmlDocument& document);

// The texts of a record's first `count` child nodes, taken out of the document (see
// XmlNode::takeText). Throws a Failure when the record has fewer, as reading a missing node
// does.
std::vector<std::string> RecordFields(XmlNode& record, std::size_t count,
                                      const std::string& source);

// The failure of a record that has `found` fields of the `count` its list needs: reading a
// missing node.
Failure MissingFields(std::size_t found, std::size_t count, const std::string& source);

}  // namespace trv::agent
