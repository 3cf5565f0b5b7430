#pragma once

// A real proxy from Debian's packages, started on a free loopback port for one test and
// stopped when the test ends: tinyproxy without a login or asking for Basic, squid asking for
// Digest (checked by its file helper) or NTLM (its fake helper, which takes any user). Its
// configuration, pid file and logs live in a temporary folder of its own; started as root,
// it runs as an unprivileged user. Linux only.

#include <sys/types.h>

#include <string>

namespace trv::test {

enum class ProxyLogin { None, Basic, Digest, Ntlm };

class RealProxy {
  public:
    // Starts tinyproxy (None, Basic) or squid (Digest, Ntlm); `user` and `password` are the
    // credentials it takes. Throws when it does not come up.
    RealProxy(ProxyLogin login, const std::string& user, const std::string& password);
    ~RealProxy();
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    // "http://user:password@127.0.0.1:PORT", as a proxy variable names it ("" user: none).
    std::string address(const std::string& user, const std::string& password) const;

  private:
    // Starts the proxy on a free port; false, and why, when it did not come up there.
    bool start(ProxyLogin login, const std::string& user, const std::string& password,
               std::string& why);

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace trv::test
