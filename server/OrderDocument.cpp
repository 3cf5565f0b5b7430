#include "OrderDocument.h"

#include <cctype>
#include <optional>
#include <pugixml.hpp>

#include "wire/OrderDocument.h"

namespace trv::server {

namespace {

// All character data below a node, CDATA sections and escaped text alike.
std::string TextOf(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

bool IsReference(std::string_view text) {
    // text starts at '&'; a reference is "&name;", "&#digits;" or "&#xhex;".
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos || semicolon < 2) return false;
    std::string_view body = text.substr(1, semicolon - 1);
    auto all = [](std::string_view part, auto predicate) {
        if (part.empty()) return false;
        for (char c : part) {
            if (!predicate(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    if (body.starts_with("#x")) return all(body.substr(2), ::isxdigit);
    if (body.starts_with("#")) return all(body.substr(1), ::isdigit);
    return body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos";
}

// pugixml forgives a bare "&" and a stray "]]>"; an XML document may hold neither, and an
// order document that holds them was cut or built wrongly, so it is refused.
std::optional<std::string> FindLenientlyAcceptedFault(std::string_view body) {
    std::size_t i = 0;
    auto skipTo = [&](std::string_view end) {
        const std::size_t found = body.find(end, i);
        i = found == std::string_view::npos ? body.size() : found + end.size();
    };
    while (i < body.size()) {
        const std::string_view rest = body.substr(i);
        if (rest.starts_with("<![CDATA[")) {
            skipTo("]]>");
        } else if (rest.starts_with("<!--")) {
            skipTo("-->");
        } else if (rest.starts_with("<?")) {
            skipTo("?>");
        } else if (rest.front() == '&' && !IsReference(rest)) {
            return "a bare & at character " + std::to_string(i);
        } else if (rest.starts_with("]]>")) {
            return "]]> outside a CDATA section at character " + std::to_string(i);
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<OrderFile>, OrderDocumentError> ParseOrderDocument(std::string_view body) {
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
    if (auto fault = FindLenientlyAcceptedFault(body)) return OrderDocumentError{*fault};
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != wire::kOrderDocumentElement) {
        return OrderDocumentError{"the document's root element is <" + std::string(root.name()) +
                                  ">, not <" + std::string(wire::kOrderDocumentElement) + ">"};
    }
    std::vector<OrderFile> files;
    for (const pugi::xml_node& file : root.children()) {
        if (file.type() != pugi::node_element) continue;
        const std::string position = "order file " + std::to_string(files.size() + 1);
        if (std::string_view(file.name()) != wire::kOrderFileElement) {
            return OrderDocumentError{position + " is an unexpected element <" +
                                      std::string(file.name()) + ">"};
        }
        const pugi::xml_node name = file.child(wire::kOrderFileNameElement.data());
        const pugi::xml_node contents = file.child(wire::kOrderFileContentsElement.data());
        if (!name || !contents) {
            return OrderDocumentError{position + " lacks its <name> or <contents> element"};
        }
        files.push_back({TextOf(name), TextOf(contents)});
    }
    return files;
}

}  // namespace trv::server
