/*
 * Reads and writes single INI values straight from and to the file, keeping nothing between calls;
 * the shared INI functions work on the file's whole bytes with the codec.
 */
#include "IniProfileService.h"

#include <string_view>

#include "platform/Failure.h"
#include "shared/IniText.h"

namespace trv::posix {

std::string IniProfileService::readValue(const std::string& section, const std::string& key,
                                         const std::string& path, std::size_t longest) {
    if (path.empty() || !files_.exists(path)) return "";
    std::string bytes;
    try {
        bytes = files_.readFile(path);
    } catch (const Failure& failure) {
        // Removed since it was looked for: as missing as one that never was.
        if (failure.number() == error::kFileNotFound) return "";
        // Any other failure is reported, so that an unreadable file isn't mistaken for a missing
        // value.
        throw UnreadableSettings(path, failure);
    }
    return ReadIniFileValue(std::move(bytes), section, key, longest, codec_);
}

bool IniProfileService::write(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& path) {
    if (path.empty()) return false;
    std::string bytes;
    try {
        // A missing file starts out empty. A failed read skips the write, so existing settings
        // aren't replaced by the new value alone.
        if (files_.exists(path)) bytes = files_.readFile(path);
        files_.writeFileDurably(path,
                                WriteIniFileValue(std::move(bytes), section, key, value, codec_));
    } catch (const Failure&) {
        return false;
    }
    return true;
}

}  // namespace trv::posix
