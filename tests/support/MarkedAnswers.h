#pragma once

// Answers written the ways servers write them: with a byte order mark, in UTF-16 of either
// byte order, with or without a charset that says so.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "LoopbackHttpServer.h"

namespace trv::test {

inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class TextForm { Utf8, Utf16LittleEndian, Utf16BigEndian };

struct MarkedForm {
    std::string name;  // tells the case apart in test names
    TextForm form;
    bool marked;              // the text starts with its byte order mark
    std::string contentType;  // "" for none
};

inline void PrintTo(const MarkedForm& f, std::ostream* out) {
    *out << f.name;
}

// `utf8` (characters of the first plane only) in the form, with its mark when it has one.
inline std::string Written(const MarkedForm& f, std::string_view utf8) {
    if (f.form == TextForm::Utf8)
        return (f.marked ? std::string(kUtf8Mark) : "") + std::string(utf8);
    const bool big = f.form == TextForm::Utf16BigEndian;
    std::string bytes;
    auto unit = [&](unsigned value) {
        const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
        bytes += big ? high : low;
        bytes += big ? low : high;
    };
    if (f.marked) unit(0xFEFF);
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        unsigned value = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
        unit(value);
        at += length;
    }
    return bytes;
}

// A 200 answer with `utf8` written in the form, and its Content-Type when it names one.
inline ScriptedAnswer MarkedOk(const MarkedForm& f, std::string_view utf8) {
    const std::string header =
        f.contentType.empty() ? "" : "Content-Type: " + f.contentType + "\r\n";
    return Reply("HTTP/1.1 200 OK", Written(f, utf8), header);
}

// The forms each answer must be read in alike.
inline std::vector<MarkedForm> MarkedForms() {
    return {
        {"Utf8MarkWithoutCharset", TextForm::Utf8, true, ""},
        {"Utf8MarkOverLatin1", TextForm::Utf8, true, "text/xml; charset=ISO-8859-1"},
        {"Utf16LittleEndianMarkNamedUtf16", TextForm::Utf16LittleEndian, true,
         "text/xml; charset=utf-16"},
        {"Utf16BigEndianMarkWithoutCharset", TextForm::Utf16BigEndian, true, ""},
        {"Utf16LittleEndianNamedWithoutMark", TextForm::Utf16LittleEndian, false,
         "text/xml; charset=UTF-16LE"},
    };
}

inline std::string NameOfForm(const ::testing::TestParamInfo<MarkedForm>& info) {
    return info.param.name;
}

}  // namespace trv::test
