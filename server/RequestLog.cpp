/*
 * Formats one served request as a log line, either text or a JSON object. FormatRequestLogLine
 * first joins the query with passwords masked, so both formats get the same masked text. The text
 * form then replaces control characters, and spaces too in the fields that stand alone, while the
 * JSON form passes its strings through JsonString, which escapes them and replaces invalid UTF-8.
 * The functions share no state.
 */
#include "RequestLog.h"

#include <cstdio>
#include <ctime>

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

// A value that stands alone in a text line: spaces would split it.
std::string Field(std::string_view text) {
    // An empty value still needs a mark, so that the client column and the name=value fields are
    // never blank.
    if (text.empty()) return "-";
    std::string field = Printable(text);
    for (char& c : field) {
        if (c == ' ') c = '_';
    }
    return field;
}

std::string QueryText(const LoggedRequest& request) {
    std::string text;
    for (const auto& [name, value] : request.query) {
        if (!text.empty()) text += '&';
        text += name;
        text += '=';
        // The value is masked whatever its length, so the line does not tell how long the password
        // is. The names are compared without regard to case, so PASSWORD is masked too.
        text += EqualsIgnoringCase(name, "password") ? std::string("***") : value;
    }
    return text;
}

std::string Milliseconds(std::chrono::microseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    if (first < 0x80) return 1;
    // Bytes 0x80 to 0xbf only continue a sequence, 0xc0 and 0xc1 could only start overlong forms,
    // and 0xf5 upwards would pass U+10FFFF; all of them leave length at 0.
    if (first >= 0xc2 && first <= 0xdf) length = 2;
    if (first >= 0xe0 && first <= 0xef) length = 3;
    if (first >= 0xf0 && first <= 0xf4) length = 4;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (first == 0xe0 && byte(i + 1) < 0xa0) return 0;
    // For example, ed a0 80 would be U+D800, the first surrogate.
    if (first == 0xed && byte(i + 1) > 0x9f) return 0;
    if (first == 0xf0 && byte(i + 1) < 0x90) return 0;
    if (first == 0xf4 && byte(i + 1) > 0x8f) return 0;
    return length;
}

}  // namespace

std::string FormatLogTime(std::int64_t timeMs) {
    // The time is split into whole seconds for the calendar and a remainder for the fraction: 1500
    // gives 1970-01-01T00:00:01.500Z. It must not be before the epoch, or the remainder would be
    // negative.
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(timeMs % 1000));
    return text;
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json.append(text.substr(i, length));
        }
        i += length;
    }
    return json + "\"";
}

std::string FormatRequestLogLine(const LoggedRequest& request, LogFormat format) {
    const std::string query = QueryText(request);
    // The strings go in without Printable, since JsonString escapes control characters itself and
    // keeps what the client sent readable.
    if (format == LogFormat::Json) {
        return "{\"time\":" + JsonString(FormatLogTime(request.timeMs)) +
               ",\"client\":" + JsonString(request.remoteAddress) +
               ",\"method\":" + JsonString(request.method) +
               ",\"path\":" + JsonString(request.path) + ",\"query\":" + JsonString(query) +
               ",\"status\":" + std::to_string(request.status) +
               ",\"outcome\":" + JsonString(request.outcome) +
               ",\"dealer\":" + JsonString(request.dealer) +
               ",\"exchange\":" + JsonString(request.exchange) +
               ",\"bytes_in\":" + std::to_string(request.bytesIn) +
               ",\"bytes_out\":" + std::to_string(request.bytesOut) +
               ",\"duration_ms\":" + Milliseconds(request.duration) + "}";
    }
    std::string line = FormatLogTime(request.timeMs) + " " + Field(request.remoteAddress) + " " +
                       Printable(request.method) + " " + Printable(request.path);
    if (!query.empty()) line += "?" + Printable(query);
    line += " -> " + std::to_string(request.status);
    line += " outcome=" + Field(request.outcome);
    line += " dealer=" + Field(request.dealer);
    line += " exchange=" + Field(request.exchange);
    line += " in=" + std::to_string(request.bytesIn);
    line += " out=" + std::to_string(request.bytesOut);
    line += " ms=" + Milliseconds(request.duration);
    return line;
}

}  // namespace trv::server
