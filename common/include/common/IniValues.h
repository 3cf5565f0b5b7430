#pragma once

#include <string>

#include "platform/Platform.h"

namespace trv {

// Values of the programs' INI files, read and written as the system's profile functions do.
class IniValues {
  public:
    // `programTitle` is the source of the failures that the readers of settings raise.
    IniValues(const Platform& platform, std::string programTitle)
        : platform_(platform), programTitle_(std::move(programTitle)) {}

    std::string ReadIniValue(const std::string& section, const std::string& key,
                             const std::string& iniPath) const;
    // The write's success flag as text: "1", or "0" on failure.
    std::string WriteIniValue(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& iniPath) const;

    const std::string& programTitle() const { return programTitle_; }

  private:
    const Platform& platform_;
    std::string programTitle_;
};

}  // namespace trv
