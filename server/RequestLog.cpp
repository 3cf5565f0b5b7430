#include "RequestLog.h"

#include "base/Text.h"

namespace trv::server {

namespace {

// A request can carry CR or LF in its query; they must not start a forged log line.
std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return printable;
}

}  // namespace

std::string FormatRequestLogLine(const LoggedRequest& request) {
    std::string line =
        request.remoteAddress + " " + Printable(request.method) + " " + Printable(request.path);
    char separator = '?';
    for (const auto& [name, value] : request.query) {
        line += separator;
        line += Printable(name);
        line += '=';
        line += EqualsIgnoringCase(name, "password") ? std::string("***") : Printable(value);
        separator = '&';
    }
    line += " -> " + std::to_string(request.status);
    line += " (" + std::to_string(request.bodyBytes) + " bytes in)";
    return line;
}

}  // namespace trv::server
