#pragma once

#include <optional>
#include <string>

namespace trv {

struct OsVersion {
    int platformId = 0;  // 1 Windows 9x, 2 Windows NT, 0 anything else
    int major = 0;
    int minor = 0;
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;

    // Nothing when the version cannot be read.
    virtual std::optional<OsVersion> osVersion() const = 0;
    // The system's temporary folder, ending with the path separator.
    virtual std::string tempFolder() const = 0;
    virtual std::string environment(const std::string& name) const = 0;
};

}  // namespace trv
