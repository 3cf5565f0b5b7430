#include "PosixSystemMessages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace trv::posix {
namespace {

// Windows system error codes and the errno that means the same.
constexpr std::array<std::pair<std::int32_t, int>, 22> kMatchingErrno{{
    {1, ENOSYS},          // invalid function
    {2, ENOENT},          // file not found
    {3, ENOENT},          // path not found
    {4, EMFILE},          // too many open files
    {5, EACCES},          // access denied
    {6, EBADF},           // invalid handle
    {8, ENOMEM},          // not enough memory
    {14, ENOMEM},         // out of memory
    {15, ENODEV},         // invalid drive
    {17, EXDEV},          // not the same device
    {19, EROFS},          // write protected
    {32, EBUSY},          // sharing violation
    {39, ENOSPC},         // disk full (handle)
    {50, ENOTSUP},        // not supported
    {80, EEXIST},         // file exists
    {87, EINVAL},         // invalid parameter
    {109, EPIPE},         // broken pipe
    {112, ENOSPC},        // disk full
    {145, ENOTEMPTY},     // folder not empty
    {183, EEXIST},        // already exists
    {206, ENAMETOOLONG},  // file name too long
    {267, ENOTDIR},       // not a folder
}};

}  // namespace

std::string PosixSystemMessages::messageText(std::int32_t code) const {
    auto it = std::find_if(kMatchingErrno.begin(), kMatchingErrno.end(),
                           [&](const auto& entry) { return entry.first == code; });
    std::string text;
    if (it == kMatchingErrno.end()) {
        text = "Error " + std::to_string(code);
    } else {
        // strerror is not safe across threads, but the programs have one thread.
        text = std::strerror(it->second);
    }
    return text + "\r\n";
}

}  // namespace trv::posix
