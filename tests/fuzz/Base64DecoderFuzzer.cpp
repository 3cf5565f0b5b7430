// The base64 file decoder against a plain decoder written from the alphabet's definition:
// blanks and line breaks are skipped, anything else outside the alphabet, a length that is
// not a multiple of four or padding before the end is refused. Both must agree on every
// text, and a refused text must leave no file.

#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "MemoryFileSystem.h"
#include "platform/Failure.h"
#include "posix/Base64FileDecoder.h"

namespace {

int LetterValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::string> ReferenceDecode(std::string_view encoded) {
    std::string letters;
    for (char c : encoded) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') letters += c;
    }
    if (letters.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < letters.size() && letters[letters.size() - 1 - padding] == '=')
        ++padding;
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i + padding < letters.size(); ++i) {
        const int value = LetterValue(letters[i]);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes += static_cast<char>((bits >> 16) & 0xFF);
            bytes += static_cast<char>((bits >> 8) & 0xFF);
            bytes += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    if (count == 1) return std::nullopt;
    if (count == 2) bytes += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
        bytes += static_cast<char>((bits >> 10) & 0xFF);
        bytes += static_cast<char>((bits >> 2) & 0xFF);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trv::fuzz::Check;
    const std::string encoded(trv::fuzz::AsText(data, size));
    const std::string path = "/modem/PRICES.DAT";
    trv::fuzz::MemoryFileSystem files;
    trv::posix::Base64FileDecoderFactory decoders(files);
    bool decoded = true;
    try {
        decoders.create()->decode(encoded, path);
    } catch (const trv::Failure&) {
        decoded = false;
    }
    const std::optional<std::string> expected = ReferenceDecode(encoded);
    Check(decoded == expected.has_value(), "the decoder and the plain decoder disagree");
    Check(files.files.size() == (decoded ? 1u : 0u), "a refused text left a file");
    if (decoded) Check(files.files[path] == *expected, "the decoded bytes differ");
    return 0;
}
