#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace trv::server::test {

// A `trv-server serve` of its own on 127.0.0.1, started with the given arguments after
// `serve`, and stopped (SIGTERM) with the object.
class ServerProcess {
  public:
    static constexpr const char* kServicePassword = "svc";

    // fileSizeLimit: the most bytes the server may write to one file (RLIMIT_FSIZE).
    ServerProcess(const std::string& binary, const std::vector<std::string>& serveArgs,
                  rlim_t fileSizeLimit = RLIM_INFINITY);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace trv::server::test
