#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/XmlListReader.h"

namespace trv {

// The deepest nesting of elements a document may have: the root element is at depth 1. A
// text whose elements nest deeper is refused as not parsable, whatever else it holds, on
// every platform alike. The lists nest three levels; the limit leaves ample room for markup
// inside a record's text, and none for a text that would take a reader down level by level.
inline constexpr std::size_t kMaxXmlElementDepth = 256;

// A node of a parsed XML document: element, text, CDATA section, comment, processing
// instruction or the XML declaration. Valid while its document lives.
class XmlNode {
  public:
    virtual ~XmlNode() = default;

    // The child nodes in document order. White space alone between elements is no node;
    // the declaration, comments and processing instructions are.
    virtual std::vector<std::unique_ptr<XmlNode>> childNodes() const = 0;
    // The text of the node and all its descendants, entities resolved.
    virtual std::string text() const = 0;
    // The same text, for a caller that is done with the node: the document may give back the
    // memory it held the text in, after which the nodes below this one are gone. A large
    // downloaded file is then not held twice.
    virtual std::string takeText() { return text(); }
    // True for an element; false for text, CDATA, a comment, a processing instruction, the
    // declaration and the document itself.
    virtual bool isElement() const = 0;
};

// An XML document parsed from text. It never loads a DTD or an external entity.
class XmlDocument : public XmlNode {
  public:
    // True when `text` was parsed; false, with parseErrorReason() set, when it was not.
    virtual bool loadXML(std::string_view text) = 0;
    // Why the last loadXML failed; "" after a successful one.
    virtual std::string parseErrorReason() const = 0;

    bool isElement() const override { return false; }
};

class XmlDocumentFactory {
  public:
    virtual ~XmlDocumentFactory() = default;

    // Nothing when no document can be created.
    virtual std::unique_ptr<XmlDocument> create() = 0;
    // A reader of a list that tells `records` what it finds; nothing when none can be
    // created. The default holds the whole text and reads it as a document at its end.
    virtual std::unique_ptr<XmlListReader> createListReader(ListRecords& records);
};

}  // namespace trv
