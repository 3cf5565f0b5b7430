#include "AnswerBody.h"

#include <cstdint>

#include "base/Text.h"

namespace trv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";
constexpr char32_t kReplacementCharacter = 0xFFFD;

enum class Form { Utf8, Utf16LittleEndian, Utf16BigEndian, Named };

struct Reading {
    Form form;
    std::size_t markLength;
};

bool NamesAnyOf(const std::string& charset, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (EqualsIgnoringCase(charset, name)) return true;
    }
    return false;
}

// A four-byte form's little-endian mark starts with the UTF-16 one; the charset tells them
// apart, and that form is the system converter's to read.
bool NamesFourByteForm(const std::string& charset) {
    for (std::string_view prefix : {"utf-32", "utf32", "ucs-4", "ucs4"}) {
        if (StartsWithIgnoringCase(charset, prefix)) return true;
    }
    return false;
}

// The marks are tried before the charset, so a mark wins over a name that contradicts it. A mark
// length of 0 tells the caller to drop nothing.
Reading ReadingOf(std::string_view bytes, const std::string& charset) {
    if (bytes.starts_with(kUtf8Mark)) return {Form::Utf8, kUtf8Mark.size()};
    if (bytes.starts_with(kBigEndianMark)) return {Form::Utf16BigEndian, kBigEndianMark.size()};
    // FF FE 00 00 is read as UTF-16 unless the charset names a four-byte form; then it falls
    // through to Named, and the converter receives the mark along with the text.
    if (bytes.starts_with(kLittleEndianMark) &&
        !(NamesFourByteForm(charset) && bytes.substr(2).starts_with(std::string_view("\0\0", 2)))) {
        return {Form::Utf16LittleEndian, kLittleEndianMark.size()};
    }
    if (charset.empty() || StartsWithIgnoringCase(charset, "utf-8") ||
        StartsWithIgnoringCase(charset, "utf8")) {
        return {Form::Utf8, 0};
    }
    if (NamesAnyOf(charset, {"utf-16", "utf16", "utf-16le", "utf16le"}))
        return {Form::Utf16LittleEndian, 0};
    if (NamesAnyOf(charset, {"utf-16be", "utf16be"})) return {Form::Utf16BigEndian, 0};
    return {Form::Named, 0};
}

// Expects a code point up to 0x10FFFF that is no surrogate; the caller sorts those out. The lead
// byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, char32_t character) {
    auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (character < 0x80) {
        text += byte(character);
    } else if (character < 0x800) {
        text += byte(0xC0 | (character >> 6));
        text += byte(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        text += byte(0xE0 | (character >> 12));
        text += byte(0x80 | ((character >> 6) & 0x3F));
        text += byte(0x80 | (character & 0x3F));
    } else {
        text += byte(0xF0 | (character >> 18));
        text += byte(0x80 | ((character >> 12) & 0x3F));
        text += byte(0x80 | ((character >> 6) & 0x3F));
        text += byte(0x80 | (character & 0x3F));
    }
}

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    auto unitAt = [&](std::size_t at) -> char32_t {
        // Through unsigned char, because a signed char of 0x80 or more would spread its sign bit
        // over the upper bits of the unit.
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
    };
    std::string text;
    // Every two bytes make at most three; a pair of four bytes makes four.
    text.reserve(bytes.size() / 2 * 3 + 3);
    // Rounded down to an even count, so unitAt never reads past the end.
    const std::size_t whole = bytes.size() - bytes.size() % 2;
    for (std::size_t at = 0; at < whole; at += 2) {
        const char32_t unit = unitAt(at);
        if (IsHighSurrogate(unit) && at + 2 < whole && IsLowSurrogate(unitAt(at + 2))) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00));
            // Steps over the low half; the loop's own step then passes the high one.
            at += 2;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // Only this unit is replaced; the one after it is read on its own, so a lone high
            // surrogate before "A" gives U+FFFD and then "A".
            AppendUtf8(text, kReplacementCharacter);
        } else {
            AppendUtf8(text, unit);
        }
    }
    if (whole < bytes.size()) AppendUtf8(text, kReplacementCharacter);
    return text;
}

std::string DecodeAnswerBody(std::string bytes, const std::string& charset,
                             CharsetDecoder decodeNamed) {
    const Reading reading = ReadingOf(bytes, charset);
    switch (reading.form) {
        case Form::Utf8:
            // Erased in place, so the buffer that was moved in is the one returned; without a mark
            // this removes nothing.
            bytes.erase(0, reading.markLength);
            return bytes;
        case Form::Utf16LittleEndian:
        case Form::Utf16BigEndian:
            return Utf16ToUtf8(std::string_view(bytes).substr(reading.markLength),
                               reading.form == Form::Utf16BigEndian);
        case Form::Named:
            break;
    }
    return decodeNamed(std::move(bytes), charset);
}

}  // namespace trv
