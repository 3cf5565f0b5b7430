#pragma once

// Answers as a compressing server sends them, made with zlib: a body in the gzip or the
// deflate (zlib) format of HTTP's Content-Encoding, and a gzip bomb that inflates a little
// over a megabyte into a gigabyte without ever holding the gigabyte.

#include <cstdint>
#include <string>
#include <string_view>

namespace trv::test {

enum class ContentCoding { Gzip, Deflate };

// "gzip" or "deflate", as Content-Encoding names it.
const char* CodingName(ContentCoding coding);

// `bytes` compressed in that coding.
std::string Compress(ContentCoding coding, std::string_view bytes);

// A complete gzip body that inflates to `mebibytes` MiB of zero bytes: about 1 KB of it a
// MiB, made from one compressed MiB repeated.
std::string GzipOfZeros(std::uint32_t mebibytes);

}  // namespace trv::test
