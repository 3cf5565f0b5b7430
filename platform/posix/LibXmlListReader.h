#pragma once

#include <memory>

#include "platform/XmlListReader.h"

namespace trv::posix {

// A list reader on libxml2's push parser and its events, with the rules of the library's
// documents (LibXmlDocument.h); nothing when no parser can be made.
std::unique_ptr<XmlListReader> NewLibXmlListReader(ListRecords& records);

}  // namespace trv::posix
