#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace trv {

// OSVersionCode: 0 other, 1 Windows 95, 2 Windows 98, 3 NT 3.x, 4 NT 4.0, 5 NT 5.x.
using OSVersionCode = std::int16_t;

// The file, settings and process helpers both programs share. They keep no state and catch
// no failure: a failure of the platform passes unchanged to the caller.
class Helpers {
  public:
    // `programTitle` is the source of the failures the helpers raise themselves.
    Helpers(const Platform& platform, std::string programTitle)
        : platform_(platform), programTitle_(std::move(programTitle)) {}

    // Creates (or replaces) a text file in the ANSI code page; no line end is added.
    void WriteTextFile(const std::string& path, std::string_view text) const;
    // Deletes a file, read-only ones included; a missing file is a failure.
    void RemoveFile(const std::string& path) const;
    // Appends the path separator unless `text` already ends with it.
    static std::string AddBackslash(std::string_view text);
    std::string ReadIniValue(const std::string& section, const std::string& key,
                             const std::string& iniPath) const;
    // The write's success flag as text: "1", or "0" on failure.
    std::string WriteIniValue(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& iniPath) const;
    // Waits `seconds` on the monotonic clock while processing window events.
    void Pause(float seconds) const;
    // The file's lines (without terminators) joined by `separator`.
    std::string ReadTextFile(const std::string& path, std::string_view separator) const;
    // The existing path with every component as the file system stores it, without a
    // trailing separator; "" when the path is empty or a component does not exist.
    std::string GetLongPath(const std::string& path) const;
    // Waits, processing window events, until the process has ended; its exit code, or 0
    // when it cannot be opened.
    std::int32_t WaitForProcess(std::int32_t processId) const;
    void UnloadAllForms() const;
    OSVersionCode GetOSVersionCode() const;

    const std::string& programTitle() const { return programTitle_; }

  private:
    const Platform& platform_;
    std::string programTitle_;
};

}  // namespace trv
