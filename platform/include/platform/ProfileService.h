#pragma once

#include <cstddef>
#include <string>

namespace trv {

// The INI profile service: sections in brackets, key=value lines, ANSI text. Section and
// key names are matched without regard to case; a missing file, section or key reads as "".
class ProfileService {
  public:
    static constexpr std::size_t kValueLength = 254;
    // Longest value readLong returns: room for what the programs write themselves.
    static constexpr std::size_t kLongValueLength = 4095;

    virtual ~ProfileService() = default;

    // At most 254 characters of the value, surrounding blanks and one pair of matching
    // quotation marks removed.
    std::string read(const std::string& section, const std::string& key, const std::string& path) {
        return readValue(section, key, path, kValueLength);
    }
    // As read, but up to kLongValueLength characters: for values the programs write
    // themselves that are longer than a setting typed by hand (a protected password).
    std::string readLong(const std::string& section, const std::string& key,
                         const std::string& path) {
        return readValue(section, key, path, kLongValueLength);
    }
    // Creates file, section and key as needed and leaves every other key, section and
    // comment as it was (the Windows service may re-space lines and drop blank ones).
    // An empty value is written as "key=". Returns false when the file cannot be written.
    virtual bool write(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path) = 0;

  protected:
    virtual std::string readValue(const std::string& section, const std::string& key,
                                  const std::string& path, std::size_t longest) = 0;
};

}  // namespace trv
