#pragma once

#include <libxml/parser.h>

#include <memory>
#include <string>
#include <string_view>

namespace trv::posix {

// What the parser's callbacks learn during one parse: the first error, whether a document
// type was met (which stops the parser), and the reader the events are for.
struct ParserFindings {
    std::string firstError;
    bool documentType = false;
    void* reader = nullptr;
};

struct ParserRelease {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
using ParserPointer = std::unique_ptr<xmlParserCtxt, ParserRelease>;

// A push parser for UTF-8 text with the strict options both readers use: no entity
// substituted, nothing read from outside the text, nothing repaired, a document type refused
// as soon as it is read, the library's messages kept in `findings` rather than printed, and
// none of the library's own tree built. The element, text and other event handlers are the
// caller's to set. Nothing when none can be made.
ParserPointer NewStrictPushParser(ParserFindings& findings);

ParserFindings& FindingsOf(void* parser);

// Why the text the parser read is no document; "" when it is one.
std::string ParseFailureReason(const xmlParserCtxt& parser, const ParserFindings& findings);

// The library's text as a view.
std::string_view ViewOf(const xmlChar* text, int length);
std::string_view ViewOf(const xmlChar* text);

}  // namespace trv::posix
