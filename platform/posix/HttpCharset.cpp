#include "HttpCharset.h"

#include <string_view>

#include "IconvConverter.h"
#include "shared/AnswerBody.h"

namespace trv::posix {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 character at the start of `text`, or 0 when it is not one.
std::size_t WellFormedLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned long value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if (!IsContinuation(next)) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return overlong || surrogate || value > 0x10FFFF ? 0 : length;
}

// How many bytes at the start of `text` are well-formed UTF-8.
std::size_t WellFormedPrefixLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = WellFormedLength(text.substr(i));
        if (length == 0) break;
        i += length;
    }
    return i;
}

// iconv writes what a four-byte code like UCS-4 holds beyond U+10FFFF in the old five- and
// six-byte forms, which no UTF-8 reader takes; each such character becomes one U+FFFD.
std::string WithIllFormedCharactersReplaced(std::string text) {
    std::string_view rest(text);
    std::size_t wellFormed = WellFormedPrefixLength(rest);
    if (wellFormed == rest.size()) return text;

    std::string mended;
    mended.reserve(text.size() + kReplacementCharacter.size());
    while (true) {
        mended.append(rest.substr(0, wellFormed));
        rest.remove_prefix(wellFormed);
        if (rest.empty()) return mended;
        mended += kReplacementCharacter;
        rest.remove_prefix(1);
        while (!rest.empty() && IsContinuation(static_cast<unsigned char>(rest.front()))) {
            rest.remove_prefix(1);
        }
        wellFormed = WellFormedPrefixLength(rest);
    }
}

// A charset other than UTF-8 and UTF-16, through iconv.
std::string DecodeNamedCharset(std::string bytes, const std::string& charset) {
    IconvConverter converter("UTF-8", charset);
    if (!converter.valid()) return bytes;
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const std::size_t used = converter.convert(rest, text);
        if (used == rest.size()) break;
        text += kReplacementCharacter;  // for a byte the charset cannot decode
        rest.remove_prefix(used + 1);
    }
    return WithIllFormedCharactersReplaced(std::move(text));
}

}  // namespace

std::string DecodeBody(std::string bytes, const std::string& charset) {
    return DecodeAnswerBody(std::move(bytes), charset, &DecodeNamedCharset);
}

}  // namespace trv::posix
