#include "LibXmlParser.h"

#include <libxml/xmlerror.h>

namespace trv::posix {
namespace {

// Never XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID or RECOVER: no entity is substituted,
// nothing outside the text is read, and a text that is not well-formed yields no document.
// The text arrives as UTF-8, whatever its declaration names. XML_PARSE_HUGE lifts the
// library's caps on one text node (10 MB), which a downloaded file's encoded contents may
// exceed; the cap that guards against entity expansion is not needed, as a document type
// declaration, the only place an entity can be declared, is refused before it is read.
// It lifts the cap on the depth of elements too: the readers keep their own.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

// The message's first line: some go on with the bytes around the error.
std::string FirstLine(const char* message) {
    std::string_view text = message ? message : "";
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '!'))
        text.remove_suffix(1);
    return std::string(text);
}

// The library would print its errors to the standard error; the first one is kept as the
// reason instead, the ones after it follow from it. Generic, as the error's constness
// differs between library versions.
constexpr auto kKeepFirstError = [](void* parser, auto* error) {
    ParserFindings& findings = FindingsOf(parser);
    if (!error || error->level < XML_ERR_ERROR || !findings.firstError.empty()) return;
    findings.firstError = FirstLine(error->message) + " (line " + std::to_string(error->line) +
                          ", position " + std::to_string(error->int2) + ")";
};

// Called when "<!DOCTYPE name ..." has been read, before any declaration inside it.
void RefuseDocumentType(void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
    FindingsOf(parser).documentType = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(parser));
}

}  // namespace

ParserFindings& FindingsOf(void* parser) {
    return *static_cast<ParserFindings*>(static_cast<xmlParserCtxt*>(parser)->_private);
}

ParserPointer NewStrictPushParser(ParserFindings& findings) {
    // The library's global state is set up once, before the first parser of any thread.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    ParserPointer parser(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!parser || xmlCtxtResetPush(parser.get(), nullptr, 0, nullptr, "UTF-8") != 0)
        return nullptr;
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    parser->_private = &findings;
    parser->sax->serror = kKeepFirstError;
    parser->sax->internalSubset = RefuseDocumentType;
    // The readers build what they need from the element events; the library's own tree is
    // never built.
    parser->sax->startDocument = nullptr;
    parser->sax->endDocument = nullptr;
    parser->sax->startElement = nullptr;
    parser->sax->endElement = nullptr;
    parser->sax->reference = nullptr;
    return parser;
}

std::string ParseFailureReason(const xmlParserCtxt& parser, const ParserFindings& findings) {
    if (findings.documentType) return "A document type declaration is not accepted";
    // Namespace errors leave a document that is well-formed XML 1.0 but not one a namespace
    // aware reader accepts, as the Windows parser is.
    if (!parser.wellFormed || !parser.nsWellFormed) {
        return findings.firstError.empty() ? "The text is not an XML document"
                                           : findings.firstError;
    }
    return "";
}

std::string_view ViewOf(const xmlChar* text, int length) {
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)};
}
std::string_view ViewOf(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace trv::posix
