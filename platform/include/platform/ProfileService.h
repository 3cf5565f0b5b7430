#pragma once

#include <cstddef>
#include <string>

#include "platform/Failure.h"

namespace trv {

// The INI profile service: sections in brackets, key=value lines, ANSI text. Section and
// key names are matched without regard to case; a missing file, section or key reads as "".
// A file that is there but cannot be read (no permission, a folder of that name, a read
// error) fails the read: taken as empty it would end the run later with a report about a
// value it lacks, or make the installer skip what the file asks for.
class ProfileService {
  public:
    static constexpr std::size_t kValueLength = 254;
    // Longest value readLong returns: room for what the programs write themselves.
    static constexpr std::size_t kLongValueLength = 4095;

    virtual ~ProfileService() = default;

    // At most 254 characters of the value, surrounding blanks and one pair of matching
    // quotation marks removed. Throws a Failure (see UnreadableSettings) when the file is
    // there but cannot be read.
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

// The failure of a settings file that is there but cannot be read: the number and source of
// the file system's failure `reason`, a description that names the file and the reason.
inline Failure UnreadableSettings(const std::string& path, const Failure& reason) {
    return Failure(reason.number(), reason.source(),
                   "The settings file " + path + " cannot be read: " + reason.description());
}

}  // namespace trv
