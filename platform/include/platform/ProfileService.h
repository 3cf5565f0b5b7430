#pragma once

#include <string>

namespace trv {

// The INI profile service: sections in brackets, key=value lines, ANSI text. Section and
// key names are matched without regard to case; a missing file, section or key reads as "".
class ProfileService {
  public:
    virtual ~ProfileService() = default;

    // At most 254 characters of the value, surrounding blanks and one pair of matching
    // quotation marks removed.
    virtual std::string read(const std::string& section, const std::string& key,
                             const std::string& path) = 0;
    // Creates file, section and key as needed and leaves every other key, section and
    // comment as it was (the Windows service may re-space lines and drop blank ones).
    // An empty value is written as "key=". Returns false when the file cannot be written.
    virtual bool write(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path) = 0;
};

}  // namespace trv
