#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace trv {

// The text files both programs read and write, in the ANSI code page, and the names of the
// folders they are in. They keep no state and catch no failure: a failure of the platform
// passes unchanged to the caller.
class TextFiles {
  public:
    // `programTitle` is the source of the failures these functions raise themselves.
    TextFiles(const Platform& platform, std::string programTitle)
        : platform_(platform), programTitle_(std::move(programTitle)) {}

    // Creates (or replaces) a text file in the ANSI code page; no line end is added.
    void WriteTextFile(const std::string& path, std::string_view text) const;
    // The file's lines (without terminators) joined by `separator`.
    std::string ReadTextFile(const std::string& path, std::string_view separator) const;
    // Deletes a file, read-only ones included; a missing file is a failure.
    void RemoveFile(const std::string& path) const;
    // The existing path with every component as the file system stores it, without a
    // trailing separator; "" when the path is empty or a component does not exist.
    std::string GetLongPath(const std::string& path) const;
    // Appends the path separator unless `text` already ends with it.
    static std::string AddBackslash(std::string_view text);

  private:
    const Platform& platform_;
    std::string programTitle_;
};

}  // namespace trv
