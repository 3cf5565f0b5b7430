#include "Transcript.h"

#include <cstdio>
#include <iostream>

#include "base/Text.h"

namespace trv::headless {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

namespace {

constexpr const char* kDropText =
    "The transcript on standard output is not being read (its reader is gone or takes "
    "nothing): this line and the ones after it are dropped";

}  // namespace

bool StreamOutput::writeLine(std::string_view line) {
    out_ << line << std::flush;
    return static_cast<bool>(out_);
}

Transcript::Transcript(std::ostream& out)
    : ownOutput_(std::make_unique<StreamOutput>(out)), out_(*ownOutput_) {}

void Transcript::write(std::initializer_list<Field> fields) {
    std::string line = "{";
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first) line += ',';
        first = false;
        line += JsonString(name);
        line += ':';
        if (auto* text = std::get_if<std::string_view>(&value)) {
            line += JsonString(*text);
        } else if (auto* number = std::get_if<long long>(&value)) {
            line += std::to_string(*number);
        } else {
            line += std::get<bool>(value) ? "true" : "false";
        }
    }
    line += "}\n";
    if (out_.writeLine(line) || dropped_) return;
    dropped_ = true;
    if (notice_)
        notice_(kDropText);
    else
        std::cerr << kDropText << '\n';
}

std::string RedactPassword(std::string_view address) {
    std::string out(address);
    constexpr std::string_view kKey = "password=";
    std::size_t from = 0;
    for (;;) {
        std::size_t at = std::string::npos;
        for (std::size_t i = from; i + kKey.size() <= out.size(); ++i) {
            bool startsParameter = i > 0 && (out[i - 1] == '?' || out[i - 1] == '&');
            if (!startsParameter) continue;
            if (StartsWithIgnoringCase(std::string_view(out).substr(i), kKey)) {
                at = i + kKey.size();
                break;
            }
        }
        if (at == std::string::npos) return out;
        std::size_t end = out.find('&', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) out.replace(at, end - at, "***");
        from = at;
    }
}

}  // namespace trv::headless
