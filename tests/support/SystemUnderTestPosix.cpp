/*
 * Gives the tests their POSIX side: no Wine, libcurl as failure source, and ENOSPC or EACCES for
 * the file faults.
 */
#include "SystemUnderTest.h"

#include <cerrno>

#include "posix/PosixFileSystem.h"

namespace trv::test {

bool RunningUnderWine() {
    return false;
}

const char* HttpClientSource() {
    return "libcurl";
}

void ThrowFileFailure(FileFault fault, const std::string& source, const std::string& path) {
    posix::ThrowFileFailure(fault == FileFault::DiskFull ? ENOSPC : EACCES, source, path);
}

}  // namespace trv::test
