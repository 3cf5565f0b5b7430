/*
 * Passes INI reads and writes straight to the platform's profile service, caching nothing, and
 * turns the write's outcome into text.
 */
#include "common/IniValues.h"

namespace trv {

std::string IniValues::ReadIniValue(const std::string& section, const std::string& key,
                                    const std::string& iniPath) const {
    return platform_.profile.read(section, key, iniPath);
}

std::string IniValues::WriteIniValue(const std::string& section, const std::string& key,
                                     const std::string& value, const std::string& iniPath) const {
    return platform_.profile.write(section, key, value, iniPath) ? "1" : "0";
}

}  // namespace trv
