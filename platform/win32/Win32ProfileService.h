#pragma once

#include "platform/ProfileService.h"
#include "platform/TextCodec.h"

namespace trv::win32 {

// The system's INI profile service (GetPrivateProfileStringW, WritePrivateProfileStringW).
// Section, key and value go to and from the file's ANSI code page through the codec; the
// path goes to the service as it is, in UTF-16.
class Win32ProfileService final : public ProfileService {
  public:
    explicit Win32ProfileService(const TextCodec& codec) : codec_(codec) {}

    bool write(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) override;

  protected:
    std::string readValue(const std::string& section, const std::string& key,
                          const std::string& path, std::size_t longest) override;

  private:
    const TextCodec& codec_;
};

}  // namespace trv::win32
