#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trv::server::test {

// A PostgreSQL server of the test program's own, from the installed PostgreSQL programs:
// a cluster in a temporary folder, reached only through a Unix socket in that folder. As root
// (in CI), the cluster runs as the user nobody, since PostgreSQL refuses to run as root.
// It is started on first use and stopped and removed when the program ends, by a watchdog
// process that also does it when the program is killed or crashes.
class PostgresCluster {
  public:
    // The program's cluster, without durability (nothing is flushed to disk); nullptr when
    // none can be run here, with the reason in `why`.
    static PostgresCluster* shared(std::string& why);
    // A cluster of the caller's own; durable: every commit is flushed to disk, as in use.
    static std::unique_ptr<PostgresCluster> start(bool durable, std::string& why);

    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new empty database; returns its connection URI.
    std::string createDatabase();

  private:
    PostgresCluster(std::filesystem::path binaries, std::filesystem::path folder,
                    std::optional<std::pair<uid_t, gid_t>> runAs, bool durable);
    // Runs one of PostgreSQL's programs as the cluster's user; its output goes to the log.
    void runProgram(const std::string& program, const std::vector<std::string>& args);
    std::string uri(const std::string& database) const;
    // Forks the process that stops the cluster and removes its folder once the pipe to it
    // closes.
    void startWatchdog();
    // Closes the pipe and waits for the watchdog's work.
    void stopWatchdog();

    std::filesystem::path binaries_;
    std::filesystem::path folder_;
    std::optional<std::pair<uid_t, gid_t>> runAs_;
    pid_t watchdog_ = -1;
    int watchdogPipe_ = -1;
    int databases_ = 0;
};

}  // namespace trv::server::test
