/*
 * Parses XML text with pugixml and hands the nodes out through the XmlNode and XmlDocument
 * interfaces. The factory makes an empty document, loadXML fills it, and childNodes and text read
 * the tree through two shared helpers, so that a node and the document answer alike. A failed load
 * leaves an empty tree and its reason in parseErrorReason.
 */
#include "PugiXmlDocument.h"

#include <pugixml.hpp>

#include <string>

namespace trv::posix {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;

// Appends to `text` rather than returning a string, so the recursion builds one result in document
// order: <a>x<!--c--><b>y</b></a> gives "xy". A comment asked for its own text takes the default
// branch and gives "c".
void AppendText(const pugi::xml_node& node, std::string& text) {
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
            text += node.value();
            return;
        case pugi::node_element:
        case pugi::node_document:
            // An element's text is the text of its descendants; comments and processing
            // instructions inside it are not part of it.
            for (const pugi::xml_node& child : node.children()) {
                if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata ||
                    child.type() == pugi::node_element) {
                    AppendText(child, text);
                }
            }
            return;
        default:
            text += node.value();
            return;
    }
}

// Declared ahead because PugiXmlNode calls it, while its body needs the complete PugiXmlNode to
// create one.
std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const pugi::xml_node& node);

class PugiXmlNode final : public XmlNode {
  public:
    explicit PugiXmlNode(pugi::xml_node node) : node_(node) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override { return ChildrenOf(node_); }
    std::string text() const override {
        std::string text;
        AppendText(node_, text);
        return text;
    }

  private:
    // A handle into the tree the document owns, not a copy: it must not be used after that
    // document is destroyed or loaded again.
    pugi::xml_node node_;
};

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const pugi::xml_node& node) {
    std::vector<std::unique_ptr<XmlNode>> children;
    for (const pugi::xml_node& child : node.children()) {
        children.push_back(std::make_unique<PugiXmlNode>(child));
    }
    return children;
}

// "line L, position P" of a byte offset, counted as an editor shows it.
std::string PositionText(std::string_view text, std::ptrdiff_t offset) {
    // Clamps the offset into the text: a negative one counts as 0, one past the end as the size.
    std::size_t end =
        std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", position " + std::to_string(column);
}

class PugiXmlDocument final : public XmlDocument {
  public:
    bool loadXML(std::string_view text) override;
    std::string parseErrorReason() const override { return reason_; }

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override {
        return ChildrenOf(document_);
    }
    std::string text() const override {
        std::string text;
        AppendText(document_, text);
        return text;
    }

  private:
    // Returns false so that loadXML can report and leave in one statement; the reset drops
    // whatever was parsed before the failure.
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        document_.reset();
        return false;
    }

    pugi::xml_document document_;
    std::string reason_;
};

bool PugiXmlDocument::loadXML(std::string_view text) {
    reason_.clear();
    // The encoding is fixed, not detected, so the error offset is a byte offset into `text`, as
    // PositionText expects.
    pugi::xml_parse_result result =
        document_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        return fail(std::string(result.description()) + " (" + PositionText(text, result.offset) +
                    ")");
    }
    // pugixml reads a sequence of elements as well; a document has exactly one root element
    // and no text outside it.
    int elements = 0;
    for (const pugi::xml_node& node : document_.children()) {
        if (node.type() == pugi::node_element) ++elements;
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            return fail("Text is not allowed outside the root element");
        }
    }
    // Comments, the declaration and the like are not counted: <a/><!--c--> passes with 1, <a/><b/>
    // fails with 2.
    if (elements != 1) return fail("A document must have exactly one root element");
    return true;
}

}  // namespace

std::unique_ptr<XmlDocument> PugiXmlDocumentFactory::create() {
    return std::make_unique<PugiXmlDocument>();
}

}  // namespace trv::posix
