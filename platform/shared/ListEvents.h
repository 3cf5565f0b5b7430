#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/XmlListReader.h"

namespace trv {

enum class TextKind { None, Text, Cdata };

// A parser's events made records and fields, for the list readers of every system. The one
// element at the top is the root; what stands around it holds no records. Depth counts the
// open elements: the root's children are at depth 1, a record's at depth 2, a field
// element's text at 3 and below. A text node counts only when it holds more than white
// space, which its end tells; until then its blanks are held. Adjacent texts (references
// included) make one text node, and adjacent CDATA sections one CDATA node, as in the
// documents of both systems' parsers.
class ListEvents {
  public:
    explicit ListEvents(ListRecords& records) : records_(records) {}

    void startElement();
    void endElement();
    // A comment or processing instruction: a node of its own, with `content` as its text
    // when it is a field; inside a field's element it is no part of the text.
    void markupNode(std::string_view content);
    // A piece of a text or CDATA node, in UTF-8.
    void text(TextKind kind, std::string_view piece);

    std::size_t depth() const { return depth_; }

  private:
    enum class Root { Unknown, Element };

    void endTextNode();

    ListRecords& records_;
    Root root_ = Root::Unknown;
    std::size_t depth_ = 0;
    std::size_t fields_ = 0;
    // The text or CDATA node under way, whether it has shown more than blanks (and so been
    // told), and the blanks held until it does.
    TextKind node_ = TextKind::None;
    bool told_ = false;
    std::string blanks_;
};

}  // namespace trv
