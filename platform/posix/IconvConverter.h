#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace trv::posix {

// One iconv conversion from one charset to another; what is done with the bytes it cannot
// convert is the caller's (the text codec carries them through, the HTTP client puts in
// U+FFFD).
class IconvConverter {
  public:
    IconvConverter(const std::string& to, const std::string& from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // False when iconv does not know one of the charsets.
    bool valid() const;

    // Appends to `out` as much of `in` as converts; stops at the first byte sequence it
    // cannot convert (or one cut off at the end) and tells how many input bytes it used.
    std::size_t convert(std::string_view in, std::string& out);

  private:
    iconv_t handle_;
};

}  // namespace trv::posix
