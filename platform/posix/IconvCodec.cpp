/*
 * Converts text between a code page and UTF-8 so that bytes without a character survive the round
 * trip. Both directions let iconv run until it stops, deal with the one byte or character that
 * stopped it, and go on behind it. selectCodePage sets the two fields the conversions depend on;
 * while asciiAsItself_ holds, text of ASCII alone skips iconv.
 */
#include "IconvCodec.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "IconvConverter.h"
#include "platform/Failure.h"

namespace trv::posix {
namespace {

// Three bytes reach up to U+FFFF, more than enough here, as toUtf8 passes single bytes: 0x81
// becomes C2 81.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the UTF-8 sequence that starts `text`; 1 for a byte that starts none.
std::size_t Utf8SequenceLength(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead >= 0xF8   ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    // A sequence cut off by the end of the text counts as one stray byte, so the caller never
    // skips past the end.
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// The character U+0080 to U+00FF that the UTF-8 sequence is, as its number.
std::optional<unsigned char> LatinCharacter(std::string_view sequence) {
    if (sequence.size() != 2) return std::nullopt;
    const auto lead = static_cast<unsigned char>(sequence[0]);
    const auto next = static_cast<unsigned char>(sequence[1]);
    // Only these two leads encode U+0080 to U+00FF: C2 81 gives 0x81, and C3 BF gives 0xFF.
    if (lead != 0xC2 && lead != 0xC3) return std::nullopt;
    return static_cast<unsigned char>(((lead & 0x03) << 6) | (next & 0x3F));
}

}  // namespace

bool IconvCodec::leavesUndefined(unsigned char byte) const {
    IconvConverter converter("UTF-8", codePage_);
    const char text[] = {static_cast<char>(byte)};
    std::string ignored;
    // Nothing used of a one-byte text means that iconv found no character in it.
    return converter.convert(std::string_view(text, 1), ignored) == 0;
}

IconvCodec::IconvCodec(std::string codePage) {
    selectCodePage(codePage);
}

void IconvCodec::selectCodePage(const std::string& codePage) {
    // Tried out before either field changes, so a Failure leaves the codec on its former code
    // page.
    IconvConverter probe("UTF-8", codePage);
    if (!probe.valid()) {
        throw Failure(error::kInvalidProcedureCall, "TextCodec", "Unknown code page: " + codePage);
    }
    std::string ascii(127, '\0');
    for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i + 1);
    std::string converted;
    // Both tests are needed: the probe may stop early, or convert everything but give some byte
    // another character.
    asciiAsItself_ = probe.convert(ascii, converted) == ascii.size() && converted == ascii;
    codePage_ = codePage;
}

namespace {

// Eight bytes at a time: an order file or a list answer may be many megabytes.
bool AsciiAlone(std::string_view text) {
    std::uint64_t any = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        // A byte of 0x80 or more leaves its top bit set in `any`, so one test at the end covers
        // the whole text.
        any |= bytes;
    }
    for (; at < text.size(); ++at) any |= static_cast<unsigned char>(text[at]);
    return (any & 0x8080808080808080u) == 0;
}

}  // namespace

std::string IconvCodec::toUtf8(std::string_view ansi) const {
    if (asciiAsItself_ && AsciiAlone(ansi)) return std::string(ansi);
    IconvConverter converter("UTF-8", codePage_);
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 8);
    while (!ansi.empty()) {
        std::size_t used = converter.convert(ansi, out);
        if (used == ansi.size()) break;
        AppendUtf8(out, static_cast<unsigned char>(ansi[used]));
        // Steps over the carried byte too, so each round advances even when iconv used nothing.
        ansi.remove_prefix(used + 1);
    }
    return out;
}

std::string IconvCodec::takeAsUtf8(std::string ansi) const {
    // Returning the parameter moves it, so an ASCII text that was moved in isn't copied.
    if (asciiAsItself_ && AsciiAlone(ansi)) return ansi;
    return toUtf8(ansi);
}

std::string IconvCodec::fromUtf8(std::string_view utf8) const {
    if (asciiAsItself_ && AsciiAlone(utf8)) return std::string(utf8);
    IconvConverter converter(codePage_, "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        std::size_t used = converter.convert(utf8, out);
        if (used == utf8.size()) break;
        // One character the code page has no place for (or a broken sequence).
        std::string_view rest = utf8.substr(used);
        // At least 1, so the loop advances, and a whole character where there is one, so it gives
        // one question mark rather than one per byte.
        std::size_t skip = Utf8SequenceLength(rest);
        // Undefined bytes that toUtf8 carried through come back as themselves.
        const std::optional<unsigned char> latin = LatinCharacter(rest.substr(0, skip));
        // Up to 0x9F the number is written as a byte without asking the code page. Above that, the
        // byte may stand for another character: in windows-1251 0xE9 is a Cyrillic letter, so
        // U+00E9 becomes a question mark there.
        if (latin && (*latin <= 0x9F || leavesUndefined(*latin))) {
            out += static_cast<char>(*latin);
        } else {
            out += '?';
        }
        utf8.remove_prefix(used + skip);
    }
    return out;
}

}  // namespace trv::posix
