#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"

namespace trv {

// The text of an INI file, read and changed as Windows' profile functions do: sections in
// square brackets, lines of key=value, names matched without regard to letter case, blanks
// around names and values dropped, a value in matching quotes taken without them. A line
// ends at CR LF, LF or a CR alone. Everything after the "=" is the value: a ";" there is part
// of it (only a line that begins with one is a comment, and it holds no key). The text, the
// names and the values are in one encoding, the file's.

// The value of `key` in the first section called `section`; nothing when there is none.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key);

// The text with `key` in `section` set to `value`: the key's line replaced where it is, or
// added after the section's last entry, or a new section added at the end. Every other line
// stays byte for byte as it was.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// The same for a file's bytes in whatever form it is written (SettingsText.h): names and value
// in UTF-8, converted through `codec` for a file in the code page. The value is cut to its
// first `longest` characters; "" when it is missing.
std::string ReadIniFileValue(std::string bytes, const std::string& section, const std::string& key,
                             std::size_t longest, const TextCodec& codec);
// The file's bytes with the value set, in the form the file was written in.
std::string WriteIniFileValue(std::string bytes, const std::string& section, const std::string& key,
                              const std::string& value, const TextCodec& codec);

// Whether Windows' own profile functions read the bytes as written: in the code page with
// lines that end in LF (CR LF), or in UTF-16 little-endian with its mark. Other forms they
// misread (a UTF-8 mark taken for part of the first line, UTF-16 big-endian or unmarked,
// lines that end in a CR alone).
bool SystemReadsSettings(std::string_view bytes);

}  // namespace trv
