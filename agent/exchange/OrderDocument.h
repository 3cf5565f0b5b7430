#pragma once

#include <string>
#include <vector>

namespace trv {

// One order file as it goes into the order document.
struct OrderFile {
    std::string name;  // the file name, without folders
    std::string text;  // the file's lines joined with CR LF
};

// The order document: "<orderfiles>", then per file "<file><name>", the name,
// "</name><contents><![CDATA[", the text, "]]></contents></file>", then "</orderfiles>",
// without declaration or white space between the pieces. NUL characters are left out. The
// document is well-formed whatever the files hold: a name's "&", "<", ">" and quotation
// marks are written as entities, and a "]]>" in a text is split across two CDATA sections.
// Each file's text is released as soon as it is in the document, so building needs little
// more memory than the document itself.
std::string BuildOrderDocument(std::vector<OrderFile>&& files);

}  // namespace trv
