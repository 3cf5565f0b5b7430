#include "HttpCharset.h"

#include <iconv.h>

#include <cerrno>

namespace trv::posix {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
    for (std::size_t at = contentType.find(';'); at != std::string_view::npos;
         at = contentType.find(';', at + 1)) {
        std::string_view parameter = contentType.substr(at + 1);
        while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t')) {
            parameter.remove_prefix(1);
        }
        if (!startsWithIgnoringCase(parameter, "charset=")) continue;
        parameter.remove_prefix(8);
        parameter = parameter.substr(0, parameter.find_first_of("; \t"));
        if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"') {
            parameter = parameter.substr(1, parameter.size() - 2);
        }
        return std::string(parameter);
    }
    return "";
}

std::string DecodeBody(std::string bytes, const std::string& charset) {
    if (charset.empty() || startsWithIgnoringCase(charset, "utf-8") ||
        startsWithIgnoringCase(charset, "utf8")) {
        return bytes;
    }
    iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[16384];
    // A letter held back to see whether a combining mark follows (windows-1255 and
    // windows-1258 do that) is written out before a replacement character and at the end.
    auto flush = [&] {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        ::iconv(converter, nullptr, nullptr, &out, &outLeft);
        text.append(buffer, static_cast<std::size_t>(out - buffer));
    };
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            flush();
            text += "\xEF\xBF\xBD";  // U+FFFD for a byte the charset cannot decode
            ++in;
            --inLeft;
        }
    }
    flush();
    ::iconv_close(converter);
    return text;
}

}  // namespace trv::posix
