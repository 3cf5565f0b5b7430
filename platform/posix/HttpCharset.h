#pragma once

#include <string>

namespace trv::posix {

// Decodes an answer's body into UTF-8 as DecodeAnswerBody does, with iconv for the charsets
// other than UTF-8 and UTF-16. A charset the system does not know leaves the bytes as they are
// (read as UTF-8, like an answer that names none); a byte the charset does not define, or a
// character UTF-8 cannot hold, becomes U+FFFD. Bytes that need no decoding come back without
// a copy when they are moved in.
std::string DecodeBody(std::string bytes, const std::string& charset);

}  // namespace trv::posix
