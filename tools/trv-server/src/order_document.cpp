/*
 * Parses an upload body with pugixml into pairs of name and contents, or returns a text for the
 * first problem met. The files are handed back only once the whole document has passed, so a bad
 * third entry yields nothing of the first two. A root without children gives an empty list, not an
 * error.
 */
#include "order_document.h"

#include <pugixml.hpp>

namespace trv {

namespace {

// All character data below a node, CDATA sections and escaped text alike.
std::string TextOf(const pugi::xml_node& node) {
    std::string text;
    // Pieces are joined in document order, so contents split over two CDATA sections "a" and "b"
    // come back as "ab".
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

}  // namespace

std::variant<std::vector<OrderFile>, OrderDocumentError> ParseOrderDocument(
    std::string_view body) {
    pugi::xml_document document;
    // Without parse_eol the CR LF line breaks of the order files survive; pugixml never
    // loads external entities or DTDs.
    const unsigned options = pugi::parse_default & ~pugi::parse_eol;
    const pugi::xml_parse_result result =
        document.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
    if (!result) {
        return OrderDocumentError{std::string(result.description()) + " at character " +
                                  std::to_string(result.offset)};
    }
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "orderfiles") {
        return OrderDocumentError{"the document's root element is <" + std::string(root.name()) +
                                  ">, not <orderfiles>"};
    }
    std::vector<OrderFile> files;
    for (const pugi::xml_node& file : root.children()) {
        if (file.type() != pugi::node_element) continue;
        // Counts from 1 over the files accepted so far; skipped nodes that are not elements do not
        // shift it.
        const std::string position = "order file " + std::to_string(files.size() + 1);
        if (std::string_view(file.name()) != "file") {
            return OrderDocumentError{position + " is an unexpected element <" +
                                      std::string(file.name()) + ">"};
        }
        const pugi::xml_node name = file.child("name");
        const pugi::xml_node contents = file.child("contents");
        // An element that is present but empty passes.
        if (!name || !contents) {
            return OrderDocumentError{position + " lacks its <name> or <contents> element"};
        }
        files.push_back({TextOf(name), TextOf(contents)});
    }
    return files;
}

}  // namespace trv
