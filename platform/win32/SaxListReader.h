#pragma once

#include <memory>

#include "platform/XmlListReader.h"

namespace trv::win32 {

// A list reader on the system's SAX reader (MSXML 3.0's, else 6.0's), reading the text while it
// arrives, with the rules of MsxmlDocument: no DTD (a text with a document type is refused),
// no external entity, the same depth limit and texts of refusal. Nothing when the system has
// no such reader.
std::unique_ptr<XmlListReader> NewSaxListReader(ListRecords& records);

}  // namespace trv::win32
