#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trv::server::test {

// Debian's nginx with the shipped deploy/nginx/trv-server.conf, in front of trv-server
// processes on 127.0.0.1: its listening port, the processes' ports and the certificate are
// put in the config's place, everything else is as shipped. Its configuration, temporary
// files, pid file and logs live in a temporary folder of its own, removed when it stops; as
// root its workers run as nobody. The access log records, per request, the process that
// answered.
class NginxFront {
  public:
    // Throws when nginx does not come up.
    NginxFront(const std::vector<int>& upstreamPorts, const std::string& certificate,
               const std::string& key);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    int port() const { return port_; }
    // The upstream address ("127.0.0.1:PORT") of each request logged so far, in order.
    std::vector<std::string> upstreamsUsed() const;

  private:
    bool start(const std::vector<int>& upstreamPorts, const std::string& certificate,
               const std::string& key, std::string& why);

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace trv::server::test
