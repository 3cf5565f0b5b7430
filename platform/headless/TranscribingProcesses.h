#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Transcript.h"
#include "platform/Processes.h"

namespace trv::headless {

// Starts child processes as usual and writes a transcript line for each.
class TranscribingProcesses final : public Processes {
  public:
    TranscribingProcesses(Processes& inner, Transcript& transcript)
        : inner_(inner), transcript_(transcript) {}

    std::int32_t start(const std::vector<std::string>& command, WindowStyle style,
                       bool willWait) override;
    std::int32_t exitCode(std::int32_t processId) override { return inner_.exitCode(processId); }

  private:
    Processes& inner_;
    Transcript& transcript_;
};

}  // namespace trv::headless
