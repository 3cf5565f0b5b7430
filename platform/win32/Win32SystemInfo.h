#pragma once

#include "platform/SystemInfo.h"

namespace trv::win32 {

class Win32SystemInfo final : public SystemInfo {
  public:
    // What GetVersionExA reports (systems newer than the program see an older version).
    std::optional<OsVersion> osVersion() const override;
    std::string tempFolder() const override;
    std::string environment(const std::string& name) const override;
};

}  // namespace trv::win32
