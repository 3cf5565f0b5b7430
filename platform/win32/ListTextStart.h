#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace trv::win32 {

// The start of a list's text on its way to the SAX reader, which reads bytes rather than a
// string and so would take the XML declaration's word for their encoding, and which reads a
// document type before it tells of one (or, on some systems, never does). The text comes
// decoded, in UTF-8: the declaration is held until its end and goes on naming UTF-8. A
// document type declaration before the root element is refused, with the rule of
// MsxmlDocument, before the reader sees it. Past the prolog, pieces go on as they come.
class ListTextStart {
  public:
    using Give = std::function<void(std::string_view)>;

    explicit ListTextStart(Give give) : give_(std::move(give)) {}

    // The next piece of the text.
    void take(std::string_view piece);
    // The text is complete: what is held goes on.
    void end();
    // A document type declaration came: nothing from it on was given.
    bool documentType() const { return state_ == State::DocumentType; }

  private:
    enum class State {
        Declaration,  // the text's start, which may be an XML declaration
        Between,      // in the prolog, between its parts
        Open,         // after a "<" there
        Bang,         // after "<!"
        Dash,         // after "<!-"
        Keyword,      // within "<!DOCTYPE"
        Comment,
        Instruction,
        Past,  // past the prolog, or in a text that is no document: the reader judges it
        DocumentType,
    };

    void takeDeclaration(std::string_view piece, bool atEnd);
    // Walks the prolog in `text`, giving on what it has walked; the rest once past it.
    void watch(std::string_view text);

    Give give_;
    State state_ = State::Declaration;
    std::string held_;            // the text's start while it may be a declaration
    std::size_t matched_ = 0;     // of "DOCTYPE", in Keyword
    std::string_view closing_{};  // what ends the comment or instruction under way
    std::size_t closed_ = 0;      // of it, seen so far
};

}  // namespace trv::win32
