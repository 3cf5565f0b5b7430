#include "OrderDocument.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <pugixml.hpp>

#include "wire/OrderDocument.h"

namespace trv::server {

namespace {

// All character data directly below a node, CDATA sections and escaped text alike, as a view
// into the buffer the document was parsed in. A text in several pieces (the agent splits a
// "]]>" across two CDATA sections) is joined where it stands: each piece moves towards the
// buffer's start to follow the one before, over the markup between them, so no piece is
// overwritten before it has moved. Nothing reads that markup after the parse.
std::string_view TextIn(const pugi::xml_node& node) {
    char* start = nullptr;
    std::size_t length = 0;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
        // In place, every value lies in the buffer, ended by a NUL the parser wrote (the text
        // itself holds none: those are refused before the parse).
        char* piece = const_cast<char*>(child.value());
        const std::size_t size = std::strlen(piece);
        if (size == 0) continue;
        if (start == nullptr) {
            start = piece;
        } else if (piece != start + length) {
            std::memmove(start + length, piece, size);
        }
        length += size;
    }
    return start == nullptr ? std::string_view() : std::string_view(start, length);
}

// The characters XML 1.0 allows in a document, raw or by reference.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A raw character XML forbids: a control character below space other than tab and the line
// breaks, or U+FFFE and U+FFFF in their UTF-8 form. pugixml takes them all, and a NUL (raw or
// by reference) cuts the text it stands in.
std::optional<std::string> FindForbiddenRawCharacter(std::string_view body) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        const bool control = byte < 0x20 && !IsXmlChar(byte);
        const bool noncharacter = byte == 0xEF && i + 2 < body.size() &&
                                  static_cast<unsigned char>(body[i + 1]) == 0xBF &&
                                  (static_cast<unsigned char>(body[i + 2]) & 0xFE) == 0xBE;
        if (control || noncharacter) {
            return "a character XML does not allow at character " + std::to_string(i);
        }
    }
    return std::nullopt;
}

// The code point of a character reference ("#digits" or "#xhex", without & and ;), or
// nothing when it is too large to be one.
std::optional<std::uint32_t> ReferencedCodePoint(std::string_view body) {
    const bool hex = body.starts_with("#x");
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0x10FFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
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
        } else if (rest.starts_with("&#")) {
            const std::optional<std::uint32_t> referenced =
                ReferencedCodePoint(rest.substr(1, rest.find(';') - 1));
            if (!referenced || !IsXmlChar(*referenced)) {
                return "a reference to a character XML does not allow at character " +
                       std::to_string(i);
            }
            ++i;
        } else if (rest.starts_with("]]>")) {
            return "]]> outside a CDATA section at character " + std::to_string(i);
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<OrderFile>, OrderDocumentError> ParseOrderDocumentInPlace(
    std::string& body) {
    if (auto fault = FindForbiddenRawCharacter(body)) return OrderDocumentError{*fault};
    // Read before the parse, which rewrites the text where it stands.
    if (auto fault = FindLenientlyAcceptedFault(body)) return OrderDocumentError{*fault};
    pugi::xml_document document;
    // Without parse_eol the CR LF line breaks of the order files survive; pugixml never
    // loads external entities or DTDs.
    const unsigned options = pugi::parse_default & ~pugi::parse_eol;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(body.data(), body.size(), options, pugi::encoding_utf8);
    if (!result) {
        return OrderDocumentError{std::string(result.description()) + " at character " +
                                  std::to_string(result.offset)};
    }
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
        if (files.size() == kMostOrderFiles) {
            return OrderDocumentError{
                "the document holds more than " + std::to_string(kMostOrderFiles) + " order files",
                true};
        }
        files.push_back({TextIn(name), TextIn(contents)});
    }
    return files;
}

}  // namespace trv::server
