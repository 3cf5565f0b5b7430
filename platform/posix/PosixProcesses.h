#pragma once

#include <map>
#include <string>

#include "platform/Processes.h"

namespace trv::posix {

// Child processes through posix_spawnp. The window style has no meaning here.
class PosixProcesses final : public Processes {
  public:
    explicit PosixProcesses(std::string failureSource) : source_(std::move(failureSource)) {}

    std::int32_t start(const std::vector<std::string>& command, WindowStyle style,
                       bool willWait) override;
    std::int32_t exitCode(std::int32_t processId) override;

  private:
    std::string source_;
    std::map<std::int32_t, std::int32_t> ended_;  // exit codes of children already reaped
};

}  // namespace trv::posix
