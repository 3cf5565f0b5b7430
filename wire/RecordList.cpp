#include "wire/RecordList.h"

#include <stdexcept>

#include "wire/Escape.h"

namespace trv::wire {
namespace {

// A CR as a character reference, so that a parser hands it back instead of folding CR LF into
// LF; the other control characters but tab and line feed cannot be carried by XML 1.0 at all.
constexpr EscapeTable kXmlTextEscapes = [] {
    EscapeTable table{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#13;"}};
    for (char c = '\0'; c < ' '; ++c) {
        if (c != '\t' && c != '\n' && c != '\r') table.drop(c);
    }
    return table;
}();

void AppendTag(std::string& xml, std::string_view name, bool closing) {
    xml += closing ? "</" : "<";
    xml += name;
    xml += '>';
}

}  // namespace

void AppendEscapedXmlText(std::string& xml, std::string_view text) {
    AppendEscaped(xml, text, kXmlTextEscapes);
}

std::string EscapeXmlText(std::string_view text) {
    return Escaped(text, kXmlTextEscapes);
}

void RecordListWriter::add(std::initializer_list<std::string_view> fields) {
    if (fields.size() != shape_.fields.size()) {
        throw std::logic_error("a list record with the wrong number of fields");
    }
    if (records_ == 0) AppendTag(xml_, shape_.root, false);
    AppendTag(xml_, shape_.record, false);
    auto name = shape_.fields.begin();
    for (std::string_view text : fields) {
        AppendTag(xml_, *name, false);
        AppendEscapedXmlText(xml_, text);
        AppendTag(xml_, *name, true);
        ++name;
    }
    AppendTag(xml_, shape_.record, true);
    ++records_;
}

std::string RecordListWriter::take() {
    if (records_ > 0) AppendTag(xml_, shape_.root, true);
    records_ = 0;
    return std::move(xml_);
}

}  // namespace trv::wire
