/*
 * Encodes bytes as base64 in lines and decodes one unbroken text, both through OpenSSL's block
 * functions. The size function repeats the encoder's arithmetic without the data, so the two must
 * change together.
 */
#include "Base64.h"

#include <openssl/evp.h>

#include <vector>

namespace trv::server {

namespace {

constexpr std::size_t kLineLength = 76;

std::string EncodeBase64(std::string_view bytes) {
    // Four characters for each started group of three bytes. The block encoder also writes a
    // closing NUL, which falls on the string's own terminator.
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

}  // namespace

std::uint64_t Base64LinesSize(std::uint64_t bytes) {
    const std::uint64_t encoded = 4 * ((bytes + 2) / 3);
    // Line feeds stand only between lines: 57 bytes give 76 characters and no LF, 58 bytes give 80
    // and one, so 81. Zero is handled apart because encoded - 1 would wrap.
    return encoded == 0 ? 0 : encoded + (encoded - 1) / kLineLength;
}

std::string EncodeBase64Lines(std::string_view bytes) {
    const std::string encoded = EncodeBase64(bytes);
    std::string lines;
    lines.reserve(encoded.size() + encoded.size() / kLineLength + 1);
    for (std::size_t start = 0; start < encoded.size(); start += kLineLength) {
        if (start > 0) lines += '\n';
        lines.append(encoded, start, kLineLength);
    }
    return lines;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> decoded(text.size() / 4 * 3 + 1);
    const int length =
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    std::size_t size = static_cast<std::size_t>(length);
    // For "QQ==" the length is 3 and two padding characters leave 1 byte.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
    return std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace trv::server
