#pragma once

#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ProfileService.h"
#include "platform/TextCodec.h"

namespace trv::win32 {

// The system's INI profile service (GetPrivateProfileStringW, WritePrivateProfileStringW).
// Section, key and value go to and from the file's ANSI code page through the codec; the
// path goes to the service as it is, in UTF-16. The service answers a file it cannot read
// with the default value, as it answers a missing one: the file system tells the two apart.
class Win32ProfileService final : public ProfileService {
  public:
    Win32ProfileService(FileSystem& files, const TextCodec& codec) : files_(files), codec_(codec) {}

    bool write(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) override;

  protected:
    std::string readValue(const std::string& section, const std::string& key,
                          const std::string& path, std::size_t longest) override;

  private:
    // The file's bytes when it is written in a form the service misreads (IniText.h), to be
    // read and written here instead; nothing when the service reads it, or it cannot be read.
    std::optional<std::string> bytesIfMisread(const std::string& path);
    // Throws the UnreadableSettings failure when the file is there but cannot be read.
    void checkReadable(const std::string& path);

    FileSystem& files_;
    const TextCodec& codec_;
};

}  // namespace trv::win32
