#pragma once

#include <string>
#include <string_view>

namespace trv {

// Decodes bytes written in a named charset that is neither UTF-8 nor UTF-16, with the
// system's own converter.
using CharsetDecoder = std::string (*)(std::string bytes, const std::string& charset);

// An answer's body as UTF-8 text, on every system alike. A byte order mark at the start of
// the body says how the text is written and is dropped: it outweighs the charset the answer
// names, which servers often get wrong or leave out. Without a mark, the named charset rules:
// UTF-8 (or none) comes back as it is, UTF-16 ("utf-16" alone meaning little-endian) is
// decoded here, and any other charset by `decodeNamed`. Bytes that need no decoding come
// back without a copy when they are moved in.
std::string DecodeAnswerBody(std::string bytes, const std::string& charset,
                             CharsetDecoder decodeNamed);

// UTF-16 bytes of the given order as UTF-8; a surrogate without its partner, and an odd last
// byte, each become U+FFFD, so the text is always well-formed.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace trv
