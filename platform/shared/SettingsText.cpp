#include "SettingsText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "AnswerBody.h"

namespace trv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// Enough of the file to tell its form by.
constexpr std::size_t kBytesLookedAt = 4096;

// Text of the Latin letters in UTF-16 has a zero in every other byte: at the odd positions
// little-endian, at the even ones big-endian. A file in a single-byte code page has none.
std::optional<SettingsForm> UnmarkedUtf16(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), kBytesLookedAt) & ~std::size_t{1});
    if (bytes.size() < 2) return std::nullopt;
    std::size_t zeroEven = 0, zeroOdd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') ++(i % 2 == 0 ? zeroEven : zeroOdd);
    }
    const std::size_t units = bytes.size() / 2;
    if (zeroEven == 0 && zeroOdd * 2 >= units) return SettingsForm::Utf16Le;
    if (zeroOdd == 0 && zeroEven * 2 >= units) return SettingsForm::Utf16Be;
    return std::nullopt;
}

void AppendUnit(std::string& out, std::uint16_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// UTF-8 as UTF-16; a byte that begins no well-formed character becomes U+FFFD.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool wellFormed = length > 0 && i + length <= text.size();
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!wellFormed) {
            AppendUnit(out, 0xFFFD, bigEndian);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (code >> 10)), bigEndian);
            AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)), bigEndian);
        } else {
            AppendUnit(out, static_cast<std::uint16_t>(code), bigEndian);
        }
        i += length;
    }
    return out;
}

}  // namespace

SettingsText ReadSettingsText(std::string bytes) {
    const std::string_view view(bytes);
    if (view.starts_with(kUtf8Mark))
        return {SettingsForm::Utf8Marked, std::string(view.substr(kUtf8Mark.size()))};
    if (view.starts_with(kUtf16LeMark))
        return {SettingsForm::Utf16LeMarked, Utf16ToUtf8(view.substr(2), false)};
    if (view.starts_with(kUtf16BeMark))
        return {SettingsForm::Utf16BeMarked, Utf16ToUtf8(view.substr(2), true)};
    if (auto form = UnmarkedUtf16(view))
        return {*form, Utf16ToUtf8(view, *form == SettingsForm::Utf16Be)};
    return {SettingsForm::Ansi, std::move(bytes)};
}

std::string WriteSettingsText(SettingsForm form, std::string_view text) {
    switch (form) {
        case SettingsForm::Ansi:
            return std::string(text);
        case SettingsForm::Utf8Marked:
            return std::string(kUtf8Mark) + std::string(text);
        case SettingsForm::Utf16LeMarked:
            return std::string(kUtf16LeMark) + Utf8ToUtf16(text, false);
        case SettingsForm::Utf16BeMarked:
            return std::string(kUtf16BeMark) + Utf8ToUtf16(text, true);
        case SettingsForm::Utf16Le:
            return Utf8ToUtf16(text, false);
        case SettingsForm::Utf16Be:
            return Utf8ToUtf16(text, true);
    }
    return std::string(text);
}

}  // namespace trv
