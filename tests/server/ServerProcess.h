#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::server::test {

// How a ServerProcess starts, beyond its arguments.
struct ServerLaunch {
    // The most bytes the server may write to one file (RLIMIT_FSIZE).
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // The limits of open files it starts with; none keeps the test's.
    std::optional<rlimit> openFiles;
    // The file its standard error goes to; none sends it nowhere.
    std::string errorLog;
    // TRV_SERVICE_PASSWORD set to ServerProcess::kServicePassword; false leaves it unset, for
    // a server that reads its password from a file.
    bool servicePasswordInEnvironment = true;
    // The CPUs it may run on (its affinity); empty keeps the test's.
    std::vector<int> cpus;
};

// A `trv-server serve` of its own on 127.0.0.1, started with the given arguments after
// `serve` (on a free port unless they name one), and stopped (SIGTERM) with the object.
// Throws when the server does not say that it listens.
class ServerProcess {
  public:
    static constexpr const char* kServicePassword = "svc";

    ServerProcess(const std::string& binary, const std::vector<std::string>& serveArgs,
                  const ServerLaunch& launch = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits until the process has ended and gives its wait status.
    int wait();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The port that serve's first line of standard output names ("listening 127.0.0.1:PORT"), or
// 0 when the output does not begin with that line.
int ListeningPort(std::string_view output);

}  // namespace trv::server::test
