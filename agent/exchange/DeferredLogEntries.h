#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ErrorReport.h"
#include "platform/FileSystem.h"

namespace trv::agent {

// Log entries that must wait for entries written before them (a download list's trail, whose
// first lines say what only the list's end tells). A list of any length holds at most
// kHeldBytes of them in memory: the rest waits in spool files in `folder`, under the pattern
// of our temporary files, so that a killed run's are swept like its other temporaries. A spool
// file that cannot be written leaves the entries in memory. What is never written to the log
// goes with the object.
class DeferredLogEntries {
  public:
    static constexpr std::size_t kHeldBytes = 256 * 1024;

    DeferredLogEntries(FileSystem& files, std::string folder)
        : files_(files), folder_(std::move(folder)) {}
    ~DeferredLogEntries();
    DeferredLogEntries(const DeferredLogEntries&) = delete;
    DeferredLogEntries& operator=(const DeferredLogEntries&) = delete;

    // One entry, ended by CR LF and no longer than a log entry may be.
    void add(std::string_view entry);
    // Writes every entry to the log, in order.
    void writeTo(ErrorReport& log);

  private:
    void spool();

    FileSystem& files_;
    std::string folder_;
    std::vector<std::string> spoolFiles_;
    std::string held_;
};

}  // namespace trv::agent
