#include "SystemUnderTest.h"

#include <cerrno>
#include <cstdlib>

#include "posix/PosixFileSystem.h"

namespace trv::test {

void SetProcessEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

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
