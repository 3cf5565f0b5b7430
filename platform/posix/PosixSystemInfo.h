#pragma once

#include "platform/SystemInfo.h"

namespace trv::posix {

class PosixSystemInfo final : public SystemInfo {
  public:
    // No Windows version to report: the programs treat this as "other system".
    std::optional<OsVersion> osVersion() const override { return OsVersion{}; }
    std::string tempFolder() const override;
    std::string environment(const std::string& name) const override;
};

}  // namespace trv::posix
