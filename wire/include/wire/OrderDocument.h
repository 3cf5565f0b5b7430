#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv::wire {

// The order document the agent uploads: "<orderfiles>", then per file "<file><name>", the
// name, "</name><contents><![CDATA[", the text, "]]></contents></file>", then "</orderfiles>",
// without declaration or white space between the pieces. NUL characters are left out. The
// document is well-formed whatever the files hold: a name's "&", "<", ">" and quotation marks
// are written as entities, and a "]]>" in a text is split across two CDATA sections. The
// server reads it with an XML parser by these element names.
inline constexpr std::string_view kOrderDocumentElement = "orderfiles";
inline constexpr std::string_view kOrderFileElement = "file";
inline constexpr std::string_view kOrderFileNameElement = "name";
inline constexpr std::string_view kOrderFileContentsElement = "contents";

// The pieces around the files.
std::string_view OrderDocumentStart();
std::string_view OrderDocumentEnd();
// Appends one file's piece: its name and its text.
void AppendOrderFile(std::string& document, std::string_view name, std::string_view text);
// At least the size of the file's piece; exact unless the text holds "]]>".
std::size_t OrderFileSizeBound(std::string_view name, std::string_view text);

}  // namespace trv::wire
