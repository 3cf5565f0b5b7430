#include "DeferredLogEntries.h"

#include "ServerFileName.h"
#include "platform/Failure.h"
#include "shared/TemporaryFiles.h"

namespace trv::agent {

DeferredLogEntries::~DeferredLogEntries() {
    for (const std::string& spoolFile : spoolFiles_) {
        try {
            files_.removeFile(spoolFile);
        } catch (const Failure&) {
            // a spool file that stays is swept with the temporaries
        }
    }
}

void DeferredLogEntries::add(std::string_view entry) {
    held_.append(entry);
    if (held_.size() >= kHeldBytes) spool();
}

void DeferredLogEntries::spool() {
    const std::string path = PathInFolder(folder_, NewTemporaryFileName());
    try {
        files_.writeFile(path, held_);
    } catch (const Failure&) {
        return;  // held a while longer
    }
    spoolFiles_.push_back(path);
    held_.clear();
}

void DeferredLogEntries::writeTo(ErrorReport& log) {
    for (const std::string& spoolFile : spoolFiles_) {
        std::string entries;
        try {
            entries = files_.readFile(spoolFile);
            files_.removeFile(spoolFile);
        } catch (const Failure& failure) {
            entries = "The log entries in " + spoolFile +
                      " cannot be read: " + failure.description() + "\r\n";
        }
        log.writeLogEntries(entries);
    }
    spoolFiles_.clear();
    log.writeLogEntries(held_);
    std::string().swap(held_);
}

}  // namespace trv::agent
