#pragma once

#include <string>

namespace trv::test {

// True when a Windows test program runs under Wine rather than on Windows itself. A few
// tests of the system's own services skip what Wine does not implement (and say so).
bool RunningUnderWine();

// Sets an environment variable of this process, for what the code under test reads there.
void SetProcessEnvironment(const std::string& name, const std::string& value);

// The source text of the failures the system's HTTP client raises.
const char* HttpClientSource();

// The file-system failures the fault-injection tests raise.
enum class FileFault { DiskFull, AccessDenied };

// Throws the Failure the system's file system raises for `fault` on `path`: the backend's
// own code builds it from the system's error number, so number and texts are the real ones.
[[noreturn]] void ThrowFileFailure(FileFault fault, const std::string& source,
                                   const std::string& path);

}  // namespace trv::test
