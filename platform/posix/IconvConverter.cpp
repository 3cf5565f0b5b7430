#include "IconvConverter.h"

#include <cerrno>

namespace trv::posix {

IconvConverter::IconvConverter(const std::string& to, const std::string& from)
    : handle_(iconv_open(to.c_str(), from.c_str())) {}

IconvConverter::~IconvConverter() {
    if (valid()) iconv_close(handle_);
}

bool IconvConverter::valid() const {
    return handle_ != reinterpret_cast<iconv_t>(-1);
}

std::size_t IconvConverter::convert(std::string_view in, std::string& out) {
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[16384];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    // Some code pages (windows-1255, windows-1258) hold back a letter until they see whether
    // a combining mark follows: it is written out here, before whatever the caller puts in
    // place of the byte that stopped the conversion, and the state is reset.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return in.size() - inLeft;
}

}  // namespace trv::posix
