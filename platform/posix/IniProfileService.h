#pragma once

#include "platform/FileSystem.h"
#include "platform/ProfileService.h"
#include "platform/TextCodec.h"

namespace trv::posix {

// The INI profile service on plain text files, behaving as the Windows profile functions
// do: names matched without regard to case, the first of a repeated section or key wins,
// values cut to 254 characters, one pair of matching quotation marks removed.
class IniProfileService final : public ProfileService {
  public:
    IniProfileService(FileSystem& files, const TextCodec& codec) : files_(files), codec_(codec) {}

    bool write(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) override;

  protected:
    std::string readValue(const std::string& section, const std::string& key,
                          const std::string& path, std::size_t longest) override;

  private:
    FileSystem& files_;
    const TextCodec& codec_;
};

}  // namespace trv::posix
