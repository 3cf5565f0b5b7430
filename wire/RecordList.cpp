#include "wire/RecordList.h"

#include <stdexcept>

namespace trv::wire {
namespace {

void AppendTag(std::string& xml, std::string_view name, bool closing) {
    xml += closing ? "</" : "<";
    xml += name;
    xml += '>';
}

}  // namespace

void AppendEscapedXmlText(std::string& xml, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            case '\r':
                xml += "&#13;";
                break;
            case '\t':
            case '\n':
                xml += c;
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) xml += c;
                break;
        }
    }
}

std::string EscapeXmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    AppendEscapedXmlText(escaped, text);
    return escaped;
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
