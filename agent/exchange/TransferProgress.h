#pragma once

#include <cstdint>
#include <string>

namespace trv::agent {

// What a list's download tells while it goes on, for a window that shows the transfer: how
// much of the answer has come, and the file being stored.
class TransferProgress {
  public:
    virtual ~TransferProgress() = default;

    // `received` bytes of the answer have come, of `total` (0 when the answer does not say).
    virtual void received(std::uint64_t received, std::uint64_t total) = 0;
    // A record's file is being written under `fileName` (in the acknowledgement or download
    // folder).
    virtual void storing(const std::string& fileName) = 0;
};

}  // namespace trv::agent
