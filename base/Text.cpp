#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace trv {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return FindIgnoringCase(text, part) != std::string_view::npos;
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view part, std::size_t from) {
    if (from > text.size() || part.size() > text.size() - from) return std::string_view::npos;
    for (std::size_t at = from; at + part.size() <= text.size(); ++at) {
        if (EqualsIgnoringCase(text.substr(at, part.size()), part)) return at;
    }
    return std::string_view::npos;
}

std::string ReplaceIgnoringCase(std::string_view text, std::string_view what,
                                std::string_view with) {
    if (what.empty()) return std::string(text);
    // Only where the first character (in either case) stands can a match start; the runs
    // between those places are copied whole.
    const char firstCharacters[] = {UpperAscii(what.front()), LowerAscii(what.front())};
    const std::string_view firstOfMatch(firstCharacters, 2);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t candidate = std::min(text.find_first_of(firstOfMatch, at), text.size());
        out.append(text.substr(at, candidate - at));
        at = candidate;
        if (at == text.size()) break;
        if (text.size() - at >= what.size() &&
            EqualsIgnoringCase(text.substr(at, what.size()), what)) {
            out += with;
            at += what.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

std::size_t CharacterCount(std::string_view utf8) {
    // Every byte but a continuation byte (10xxxxxx) starts a character. Eight bytes at a
    // time: a continuation byte is one whose top bit is set and whose next bit is not; the
    // marks, moved to the bottom of their bytes, are summed by one multiplication into the
    // top byte.
    constexpr std::uint64_t kTopBits = 0x8080808080808080u;
    constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
    std::size_t continuations = 0;
    std::size_t at = 0;
    for (; at + 8 <= utf8.size(); at += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, utf8.data() + at, sizeof bytes);
        const std::uint64_t marks = (bytes & ~(bytes << 1) & kTopBits) >> 7;
        continuations += static_cast<std::size_t>((marks * kEveryByte) >> 56);
    }
    for (; at < utf8.size(); ++at)
        continuations += (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;
    return utf8.size() - continuations;
}

std::string LimitedText(std::initializer_list<std::string_view> pieces, std::size_t maxCharacters) {
    std::string kept;
    std::size_t characters = 0;
    for (std::string_view piece : pieces) {
        // The piece's characters up to the limit are kept, the rest only counted.
        auto continues = [&](std::size_t at) {
            return at < piece.size() && (static_cast<unsigned char>(piece[at]) & 0xC0) == 0x80;
        };
        std::size_t cut = 0;
        if (characters < maxCharacters) {
            while (continues(cut)) ++cut;  // the end of a character the piece before began
            // As a rule the bytes up to the limit are characters of one byte each.
            const std::size_t wanted = std::min(maxCharacters - characters, piece.size() - cut);
            if (CharacterCount(piece.substr(cut, wanted)) == wanted) {
                cut += wanted;
                characters += wanted;
                while (continues(cut)) ++cut;  // the rest of the last character kept
            }
        }
        while (cut < piece.size() && characters < maxCharacters) {
            ++cut;
            while (continues(cut)) ++cut;
            ++characters;
        }
        kept.append(piece.substr(0, cut));
        characters += CharacterCount(piece.substr(cut));
    }
    if (characters <= maxCharacters) return kept;
    return kept + "... (" + std::to_string(characters - maxCharacters) + " more characters)";
}

std::string LimitedText(std::string_view utf8, std::size_t maxCharacters) {
    return LimitedText({utf8}, maxCharacters);
}

std::vector<std::string> SplitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    for (;;) {
        auto at = text.find(separator);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    pieces.emplace_back(text);
    return pieces;
}

}  // namespace trv
