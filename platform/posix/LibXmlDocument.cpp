#include "LibXmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::posix {
namespace {

// Never XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID or RECOVER: no entity is substituted,
// nothing outside the text is read, and a text that is not well-formed yields no document.
// The text arrives as UTF-8, whatever its declaration names. XML_PARSE_HUGE lifts the
// library's caps on one text node (10 MB), which a downloaded file's encoded contents may
// exceed; the cap that guards against entity expansion is not needed, as a document type
// declaration, the only place an entity can be declared, is refused before it is read.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

struct DocumentRelease {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using DocumentPointer = std::unique_ptr<xmlDoc, DocumentRelease>;

struct ParserRelease {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
using ParserPointer = std::unique_ptr<xmlParserCtxt, ParserRelease>;

// What the parser's callbacks learn during one load.
struct LoadFindings {
    std::string firstError;
    bool documentType = false;
};

LoadFindings& FindingsOf(void* parser) {
    return *static_cast<LoadFindings*>(static_cast<xmlParserCtxt*>(parser)->_private);
}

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
    LoadFindings& findings = FindingsOf(parser);
    if (!error || error->level < XML_ERR_ERROR || !findings.firstError.empty()) return;
    findings.firstError = FirstLine(error->message) + " (line " + std::to_string(error->line) +
                          ", position " + std::to_string(error->int2) + ")";
};

// Called when "<!DOCTYPE name ..." has been read, before any declaration inside it.
void RefuseDocumentType(void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
    FindingsOf(parser).documentType = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(parser));
}

std::string_view ContentOf(const xmlNode* node) {
    return node->content ? reinterpret_cast<const char*>(node->content) : "";
}

bool IsBlankText(const xmlNode* node) {
    return node->type == XML_TEXT_NODE &&
           ContentOf(node).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An element's text is the text of its descendants; comments and processing instructions
// inside it are not part of it.
void AppendText(const xmlNode* node, std::string& text) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
            for (const xmlNode* child = node->children; child; child = child->next) {
                if (child->type == XML_ELEMENT_NODE || child->type == XML_CDATA_SECTION_NODE ||
                    (child->type == XML_TEXT_NODE && !IsBlankText(child))) {
                    AppendText(child, text);
                }
            }
            return;
        default:
            text += ContentOf(node);
            return;
    }
}

std::string TextOf(const xmlNode* node) {
    std::string text;
    AppendText(node, text);
    return text;
}

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const xmlNode* node);

class LibXmlNode final : public XmlNode {
  public:
    explicit LibXmlNode(xmlNode* node) : node_(node) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override { return ChildrenOf(node_); }
    std::string text() const override { return TextOf(node_); }
    std::string takeText() override {
        std::string text = TextOf(node_);
        if (node_->type == XML_ELEMENT_NODE) {
            xmlNode* children = node_->children;
            node_->children = node_->last = nullptr;
            xmlFreeNodeList(children);
        } else {
            xmlNodeSetContent(node_, nullptr);
        }
        return text;
    }

  private:
    xmlNode* node_;
};

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const xmlNode* node) {
    std::vector<std::unique_ptr<XmlNode>> children;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (!IsBlankText(child)) children.push_back(std::make_unique<LibXmlNode>(child));
    }
    return children;
}

// The library keeps the XML declaration as properties of the document, not as a node; the
// document shows it as its first node all the same, a node without children whose text is
// what stands between "<?xml" and "?>".
class DeclarationNode final : public XmlNode {
  public:
    explicit DeclarationNode(std::string text) : text_(std::move(text)) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override { return {}; }
    std::string text() const override { return text_; }

  private:
    std::string text_;
};

// The declaration's text when the well-formed `text` begins with one.
std::optional<std::string> DeclarationOf(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view kBlanks = " \t\r\n";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (!text.starts_with("<?xml") || text.size() < 6 || kBlanks.find(text[5]) == kBlanks.npos)
        return std::nullopt;
    std::string_view inside = text.substr(6, text.find("?>") - 6);
    inside.remove_prefix(std::min(inside.size(), inside.find_first_not_of(kBlanks)));
    inside.remove_suffix(inside.size() - (inside.find_last_not_of(kBlanks) + 1));
    return std::string(inside);
}

class LibXmlDocument final : public XmlDocument {
  public:
    bool loadXML(std::string_view text) override;
    std::string parseErrorReason() const override { return reason_; }

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override;
    std::string text() const override {
        return document_ ? TextOf(reinterpret_cast<const xmlNode*>(document_.get())) : "";
    }

  private:
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    DocumentPointer document_;
    std::optional<std::string> declaration_;
    std::string reason_;
};

std::vector<std::unique_ptr<XmlNode>> LibXmlDocument::childNodes() const {
    if (!document_) return {};
    std::vector<std::unique_ptr<XmlNode>> children;
    if (declaration_) children.push_back(std::make_unique<DeclarationNode>(*declaration_));
    for (auto& child : ChildrenOf(reinterpret_cast<const xmlNode*>(document_.get())))
        children.push_back(std::move(child));
    return children;
}

// How much of the text the parser is handed at a time.
constexpr std::size_t kPieceBytes = 256 * 1024;

// The length of the text's first piece of at most `limit` bytes that does not end inside a
// UTF-8 character.
std::size_t PieceLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length > 0 ? length : limit;
}

bool LibXmlDocument::loadXML(std::string_view text) {
    document_.reset();
    declaration_.reset();
    reason_.clear();

    // The text is pushed to the parser a piece at a time: it then keeps only the unparsed
    // rest of a piece, where reading from memory or from a callback keeps the whole of a
    // large text node in its input buffer until the node ends.
    ParserPointer parser(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!parser || xmlCtxtResetPush(parser.get(), nullptr, 0, nullptr, "UTF-8") != 0)
        return fail("No XML parser could be created");
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    LoadFindings findings;
    parser->_private = &findings;
    parser->sax->serror = kKeepFirstError;
    parser->sax->internalSubset = RefuseDocumentType;

    std::string_view unread = text;
    bool stopped = false;
    while (!unread.empty() && !stopped) {
        const std::size_t length = PieceLength(unread, kPieceBytes);
        xmlParseChunk(parser.get(), unread.data(), static_cast<int>(length), 0);
        unread.remove_prefix(length);
        // After a fatal error or a refused document type the rest is not worth reading.
        stopped = !parser->wellFormed || findings.documentType;
    }
    if (!stopped) xmlParseChunk(parser.get(), nullptr, 0, 1);
    DocumentPointer read(parser->myDoc);
    parser->myDoc = nullptr;

    if (findings.documentType) return fail("A document type declaration is not accepted");
    // Namespace errors leave a document that is well-formed XML 1.0 but not one a namespace
    // aware reader accepts, as the Windows parser is.
    if (!read || !parser->wellFormed || !parser->nsWellFormed) {
        return fail(findings.firstError.empty() ? "The text is not an XML document"
                                                : findings.firstError);
    }
    document_ = std::move(read);
    declaration_ = DeclarationOf(text);
    return true;
}

}  // namespace

std::unique_ptr<XmlDocument> LibXmlDocumentFactory::create() {
    // The library's global state is set up once, before the first parser of any thread.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    return std::make_unique<LibXmlDocument>();
}

}  // namespace trv::posix
