/*
 * Answers from the process environment: an unset variable reads as empty, and the temporary
 * folder, /tmp without TMPDIR, ends in a slash.
 */
#include "PosixSystemInfo.h"

#include <cstdlib>

namespace trv::posix {

std::string PosixSystemInfo::tempFolder() const {
    std::string folder = environment("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string PosixSystemInfo::environment(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

}  // namespace trv::posix
