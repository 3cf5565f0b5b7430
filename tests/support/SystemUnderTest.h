#pragma once

#include <cstdint>
#include <memory>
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

// The most memory this process has held resident at once since it started, in bytes.
std::uint64_t PeakResidentBytes();

// Points the system's HTTP client at a proxy while it lives, where a user would set one on
// this system (Linux: the variables http_proxy and https_proxy, with no_proxy emptied), and
// puts back what was there. `address` is "http://[user:password@]host:port".
class SystemProxy {
  public:
    explicit SystemProxy(const std::string& address);
    ~SystemProxy();
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

    // False where the tests cannot set a proxy for the system's client; nothing was changed.
    bool active() const { return active_; }

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    bool active_ = false;
};

}  // namespace trv::test
