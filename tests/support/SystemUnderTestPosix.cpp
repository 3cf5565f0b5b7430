#include "SystemUnderTest.h"

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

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

std::uint64_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KB
}

namespace {
constexpr std::array<const char*, 5> kProxyVariables = {"http_proxy", "https_proxy", "no_proxy",
                                                        "HTTPS_PROXY", "NO_PROXY"};
}  // namespace

struct SystemProxy::Saved {
    std::array<std::optional<std::string>, kProxyVariables.size()> values;
};

// libcurl reads the variables at every request (http_proxy only in lower case).
SystemProxy::SystemProxy(const std::string& address) : saved_(std::make_unique<Saved>()) {
    for (std::size_t i = 0; i < kProxyVariables.size(); ++i) {
        if (const char* value = std::getenv(kProxyVariables[i])) saved_->values[i] = value;
        ::unsetenv(kProxyVariables[i]);
    }
    ::setenv("http_proxy", address.c_str(), 1);
    ::setenv("https_proxy", address.c_str(), 1);
    active_ = true;
}

SystemProxy::~SystemProxy() {
    for (std::size_t i = 0; i < kProxyVariables.size(); ++i) {
        if (saved_->values[i]) {
            ::setenv(kProxyVariables[i], saved_->values[i]->c_str(), 1);
        } else {
            ::unsetenv(kProxyVariables[i]);
        }
    }
}

}  // namespace trv::test
