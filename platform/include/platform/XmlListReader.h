#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv {

// What a list reader finds in a list the server sends, by structure alone: its records (the
// child nodes of the document's root element, in order) and each record's fields (the
// record's child nodes), each field's text as XmlNode::text gives it, a piece at a time. A
// declaration, comments and processing instructions around the root hold no records. Texts
// arrive as UTF-8; a piece may be empty, never a part of a character.
class ListRecords {
  public:
    virtual ~ListRecords() = default;

    virtual void recordStarted() = 0;
    // Field `index` (from 0) of the record begins; its text follows, then fieldEnded.
    virtual void fieldStarted(std::size_t index) = 0;
    virtual void fieldText(std::string_view piece) = 0;
    virtual void fieldEnded() = 0;
    // The record is over; it had `fields` child nodes.
    virtual void recordEnded(std::size_t fields) = 0;
};

// Reads a list while its text arrives, telling its records as it finds them; nothing of
// the text is kept. Only finish tells whether the whole text was a document: until then,
// what the records were told may belong to a text that is none. The same rules hold as for
// XmlDocument::loadXML: no DTD, no external entity, the same depth limit, strict XML.
class XmlListReader {
  public:
    virtual ~XmlListReader() = default;

    // The text's next piece (it may end inside a character). What the records throw passes
    // on, and the reader reads no further.
    virtual void feed(std::string_view text) = 0;
    // The text is complete: true when it was a document; false, with parseErrorReason set,
    // when it was not.
    virtual bool finish() = 0;
    virtual std::string parseErrorReason() const = 0;
};

}  // namespace trv
