#pragma once

#include <cstdio>
#include <iosfwd>
#include <mutex>
#include <string>

#include "RequestLog.h"

namespace trv::server {

// Where the server's log goes: standard error (for journald) or a file, which reopen()
// opens again by its name, so logrotate can move it away and signal the server. Lines from
// every thread are written whole, one at a time. In the JSON form a line that is not a
// request's JSON object (a note such as "serving ...") is written as {"time", "message"}.
class LogWriter {
  public:
    // path: empty for `standardError`. Throws when the file cannot be opened.
    LogWriter(std::ostream& standardError, std::string path, LogFormat format);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write(const std::string& line);
    // A note of the server's own, "trv-server: ..." in the text form.
    void note(const std::string& text);
    // Opens the file again (nothing for standard error); on failure the old file stays in
    // use and the reason is thrown.
    void reopen();

  private:
    void writeLocked(const std::string& line);

    std::ostream& standardError_;
    std::string path_;
    LogFormat format_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace trv::server
