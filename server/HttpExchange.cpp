/*
 * Reads names and values out of a request and collects the parts of an answer. Query text is cut
 * into pairs first and decoded afterwards, and lookups then walk the pairs in the order they came,
 * taking the first match. Header names match in any letter case, query names only exactly.
 */
#include "HttpExchange.h"

#include <algorithm>
#include <cctype>

namespace trv::server {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HttpRequest::param(std::string_view name) const {
    // A parameter sent empty and one not sent both give empty text; hasParam tells them apart.
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return {};
}

bool HttpRequest::hasParam(std::string_view name) const {
    return std::any_of(query.begin(), query.end(),
                       [name](const auto& entry) { return entry.first == name; });
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameNameIgnoringCase(key, name)) return value;
    }
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [name](const auto& entry) {
        return SameNameIgnoringCase(entry.first, name);
    });
}

void HttpAnswer::setContent(std::string text, std::string_view type) {
    body = std::move(text);
    contentType = type;
}

void HttpAnswer::setHeader(std::string name, std::string value) {
    // Appends without looking for the name, so setting a header twice leaves both entries.
    headers.emplace_back(std::move(name), std::move(value));
}

std::string DecodeUrlComponent(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' without two hex digits after it stays as text: "%41" becomes "A", while "%4" and
        // "%4G" are kept.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return decoded;
}

NameValues ParseQueryText(std::string_view text) {
    NameValues pairs;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        // Cutting before decoding keeps an encoded separator as data: "a=1%262" is one pair with
        // the value "1&2".
        std::string_view pair = text.substr(0, amp);
        // Empty names before an '=' are skipped, so "=Password=x" is the Password parameter
        // to the handlers and to the log (which masks it) alike.
        while (pair.starts_with('=')) pair.remove_prefix(1);
        if (!pair.empty()) {
            // The first '=' divides the pair, so "a=b=c" gives the value "b=c", and "a" alone
            // gives an empty one.
            const std::size_t equals = pair.find('=');
            pairs.emplace_back(DecodeUrlComponent(pair.substr(0, equals), true),
                               equals == std::string_view::npos
                                   ? std::string()
                                   : DecodeUrlComponent(pair.substr(equals + 1), true));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace trv::server
