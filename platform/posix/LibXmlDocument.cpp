#include "LibXmlDocument.h"

#include <libxml/parser.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LibXmlListReader.h"
#include "LibXmlParser.h"
#include "shared/XmlNesting.h"

namespace trv::posix {
namespace {

// How much of the text the parser is handed at a time.
constexpr std::size_t kPieceBytes = 256 * 1024;
// From this length on, a text's room is reserved for the rest of the document at once.
constexpr std::size_t kLargeText = 1024 * 1024;

struct ReadNode;

// Destroys the nodes below `node` one at a time: destroyed by their own destructors, one
// node each inside its parent's, deep nesting would exhaust the stack.
void DestroyChildren(ReadNode& node);

// A node of the document as it was read. The document's own node is an element without a
// name; names and attributes are never needed, so they are not kept.
struct ReadNode {
    enum class Kind { Element, Text, Cdata, Comment, Instruction };

    ~ReadNode() { DestroyChildren(*this); }

    Kind kind;
    std::string content;  // a text's, CDATA section's, comment's or instruction's data
    std::vector<std::unique_ptr<ReadNode>> children;
    ReadNode* parent = nullptr;
};

// Made in place: the destructor of its own leaves the node without a move constructor.
std::unique_ptr<ReadNode> NewNode(ReadNode::Kind kind, std::string_view content, ReadNode* parent) {
    return std::unique_ptr<ReadNode>(new ReadNode{kind, std::string(content), {}, parent});
}

void DestroyChildren(ReadNode& node) {
    std::vector<std::unique_ptr<ReadNode>> pending = std::move(node.children);
    node.children.clear();
    while (!pending.empty()) {
        std::unique_ptr<ReadNode> next = std::move(pending.back());
        pending.pop_back();
        for (auto& child : next->children) pending.push_back(std::move(child));
        next->children.clear();
    }
}

bool IsBlankText(const ReadNode& node) {
    return node.kind == ReadNode::Kind::Text &&
           node.content.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Whether the node's text belongs to its parent's text: comments and processing instructions
// inside an element are not part of it, nor is white space alone between elements.
bool IsPartOfText(const ReadNode& node) {
    return node.kind == ReadNode::Kind::Element || node.kind == ReadNode::Kind::Cdata ||
           (node.kind == ReadNode::Kind::Text && !IsBlankText(node));
}

// The text of the node's descendants in document order, walked with a stack of its own
// rather than by recursion, however deep they nest.
std::string TextOf(const ReadNode& node) {
    if (node.kind != ReadNode::Kind::Element) return node.content;
    struct Place {
        const ReadNode* element;
        std::size_t next;  // the child to visit next
    };
    std::string text;
    std::vector<Place> path{{&node, 0}};
    while (!path.empty()) {
        Place& place = path.back();
        if (place.next == place.element->children.size()) {
            path.pop_back();
            continue;
        }
        const ReadNode& child = *place.element->children[place.next++];
        if (!IsPartOfText(child)) continue;
        if (child.kind == ReadNode::Kind::Element)
            path.push_back({&child, 0});
        else
            text += child.content;
    }
    return text;
}

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const ReadNode& node);

class LibXmlNode final : public XmlNode {
  public:
    explicit LibXmlNode(ReadNode& node) : node_(node) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override { return ChildrenOf(node_); }
    std::string text() const override { return TextOf(node_); }
    bool isElement() const override { return node_.kind == ReadNode::Kind::Element; }
    // An element whose text is one text or CDATA node, as a record's field is, hands that
    // node's content over without copying it.
    std::string takeText() override {
        if (node_.kind != ReadNode::Kind::Element) return std::move(node_.content);
        ReadNode* only = nullptr;
        std::size_t parts = 0;
        for (auto& child : node_.children) {
            if (IsPartOfText(*child)) {
                only = child.get();
                ++parts;
            }
        }
        std::string text = parts == 1 && only->kind != ReadNode::Kind::Element
                               ? std::move(only->content)
                               : TextOf(node_);
        DestroyChildren(node_);
        return text;
    }

  private:
    ReadNode& node_;
};

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(const ReadNode& node) {
    std::vector<std::unique_ptr<XmlNode>> children;
    for (const auto& child : node.children) {
        if (!IsBlankText(*child)) children.push_back(std::make_unique<LibXmlNode>(*child));
    }
    return children;
}

// Builds the nodes from the parser's events, as the library's own tree would hold them:
// adjacent texts (character references and entities included) make one text node, and
// adjacent CDATA sections one CDATA node. The text goes into the node once, a piece at a
// time, with no copy of the library's in between.
class TreeBuilder {
  public:
    // `unread` is the part of the text not yet handed to the parser.
    TreeBuilder(ReadNode& document, const std::string_view& unread)
        : current_(&document), unread_(unread) {}

    void append(ReadNode::Kind kind, std::string_view content) {
        if (current_->children.empty() || current_->children.back()->kind != kind ||
            (kind != ReadNode::Kind::Text && kind != ReadNode::Kind::Cdata)) {
            add(kind, content);
            return;
        }
        std::string& text = current_->children.back()->content;
        // A large text (a downloaded file's encoded contents) would otherwise be copied each
        // time its room doubles, briefly holding it twice beside the answer. No text can
        // grow by more than what the parser has not yet seen, and room never written to
        // takes no memory.
        if (text.size() >= kLargeText && text.size() + content.size() > text.capacity())
            text.reserve(text.size() + content.size() + unread_.size() + kPieceBytes);
        text += content;
    }
    void add(ReadNode::Kind kind, std::string_view content) {
        current_->children.push_back(NewNode(kind, content, current_));
    }
    void open() {
        add(ReadNode::Kind::Element, "");
        current_ = current_->children.back().get();
    }
    void close() {
        if (current_->parent) current_ = current_->parent;
    }

  private:
    ReadNode* current_;
    const std::string_view& unread_;
};

TreeBuilder& BuilderOf(void* parser) {
    return *static_cast<TreeBuilder*>(FindingsOf(parser).reader);
}

// The parser's events that build the tree; every other event keeps the library's default.
void InstallTreeEvents(xmlSAXHandler& events) {
    events.startElementNs = [](void* parser, const xmlChar*, const xmlChar*, const xmlChar*, int,
                               const xmlChar**, int, int,
                               const xmlChar**) { BuilderOf(parser).open(); };
    events.endElementNs = [](void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
        BuilderOf(parser).close();
    };
    events.characters = [](void* parser, const xmlChar* text, int length) {
        BuilderOf(parser).append(ReadNode::Kind::Text, ViewOf(text, length));
    };
    events.ignorableWhitespace = events.characters;
    events.cdataBlock = [](void* parser, const xmlChar* text, int length) {
        BuilderOf(parser).append(ReadNode::Kind::Cdata, ViewOf(text, length));
    };
    events.comment = [](void* parser, const xmlChar* text) {
        BuilderOf(parser).add(ReadNode::Kind::Comment, ViewOf(text));
    };
    events.processingInstruction = [](void* parser, const xmlChar*, const xmlChar* data) {
        BuilderOf(parser).add(ReadNode::Kind::Instruction, ViewOf(data));
    };
}

// The library keeps the XML declaration as properties of the document, not as a node; the
// document shows it as its first node all the same, a node without children whose text is
// what stands between "<?xml" and "?>".
class DeclarationNode final : public XmlNode {
  public:
    explicit DeclarationNode(std::string text) : text_(std::move(text)) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override { return {}; }
    std::string text() const override { return text_; }
    bool isElement() const override { return false; }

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
    std::string text() const override { return document_ ? TextOf(*document_) : ""; }

  private:
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    std::unique_ptr<ReadNode> document_;
    std::optional<std::string> declaration_;
    std::string reason_;
};

std::vector<std::unique_ptr<XmlNode>> LibXmlDocument::childNodes() const {
    if (!document_) return {};
    std::vector<std::unique_ptr<XmlNode>> children;
    if (declaration_) children.push_back(std::make_unique<DeclarationNode>(*declaration_));
    for (auto& child : ChildrenOf(*document_)) children.push_back(std::move(child));
    return children;
}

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
    if (auto refusal = NestingRefusal(text)) return fail(std::move(*refusal));

    // The text is pushed to the parser a piece at a time, and its events build the nodes, so
    // that beside the text only the nodes are held, each text once.
    ParserFindings findings;
    ParserPointer parser = NewStrictPushParser(findings);
    if (!parser) return fail("No XML parser could be created");
    auto read = NewNode(ReadNode::Kind::Element, "", nullptr);
    std::string_view unread = text;
    TreeBuilder builder(*read, unread);
    findings.reader = &builder;
    InstallTreeEvents(*parser->sax);

    bool stopped = false;
    while (!unread.empty() && !stopped) {
        const std::size_t length = PieceLength(unread, kPieceBytes);
        xmlParseChunk(parser.get(), unread.data(), static_cast<int>(length), 0);
        unread.remove_prefix(length);
        // After a fatal error or a refused document type the rest is not worth reading.
        stopped = !parser->wellFormed || findings.documentType;
    }
    if (!stopped) xmlParseChunk(parser.get(), nullptr, 0, 1);

    if (std::string reason = ParseFailureReason(*parser, findings); !reason.empty())
        return fail(std::move(reason));
    document_ = std::move(read);
    declaration_ = DeclarationOf(text);
    return true;
}

}  // namespace

std::unique_ptr<XmlDocument> LibXmlDocumentFactory::create() {
    return std::make_unique<LibXmlDocument>();
}

std::unique_ptr<XmlListReader> LibXmlDocumentFactory::createListReader(ListRecords& records) {
    return NewLibXmlListReader(records);
}

}  // namespace trv::posix
