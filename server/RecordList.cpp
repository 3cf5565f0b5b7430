#include "RecordList.h"

#include "Base64.h"

namespace trv::server {

std::string EscapeXmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            case '\t':
            case '\n':
                escaped += c;
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
                break;
        }
    }
    return escaped;
}

namespace {

void AppendElement(std::string& xml, std::string_view name, std::string_view text) {
    xml += '<';
    xml += name;
    xml += '>';
    xml += EscapeXmlText(text);
    xml += "</";
    xml += name;
    xml += '>';
}

}  // namespace

std::string AckListXml(const std::vector<QueuedAck>& acks) {
    if (acks.empty()) return {};
    std::string xml = "<acks>";
    for (const QueuedAck& ack : acks) {
        xml += "<ack>";
        AppendElement(xml, "name", ack.name);
        AppendElement(xml, "contents", ack.contents);
        xml += "</ack>";
    }
    xml += "</acks>";
    return xml;
}

std::string DownloadListXml(const std::vector<QueuedDownload>& downloads) {
    if (downloads.empty()) return {};
    std::string xml = "<downloads>";
    for (const QueuedDownload& download : downloads) {
        xml += "<download>";
        AppendElement(xml, "name", download.storedName);
        AppendElement(xml, "contents", EncodeBase64Lines(download.bytes));
        AppendElement(xml, "description", download.description);
        xml += "</download>";
    }
    xml += "</downloads>";
    return xml;
}

}  // namespace trv::server
