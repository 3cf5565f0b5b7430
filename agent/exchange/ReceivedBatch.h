#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ServiceAccount.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/XmlDocument.h"

namespace trv::agent {

// The files of one answer that lists files (acknowledgements, downloads): stored, then
// confirmed. The server deletes or marks its copies once it is told, so it hears of a file
// only when that file is durably in the folder under a name of its own. A record that cannot
// be made a file, or whose file cannot be written, is refused alone: the others are stored
// and confirmed, and the refused one stays on the server.
class ReceivedBatch {
  public:
    // One record's file, and the name the server knows it by.
    struct Received {
        std::string serverName;  // as received; set first, so a refusal can name it
        std::string fileName;    // the name it is stored under, without a folder
        std::string bytes;
        std::string description;  // what the summary says of it (downloads)
    };
    // Fills `received` from one record; throws a Failure when the record cannot be a file.
    using RecordToFile = std::function<void(XmlNode& record, Received& received)>;

    // A record that was not stored, by the server's name for it, and why.
    struct Refusal {
        std::string serverName;
        Failure why;
    };
    // A file stored under another name than the server gave it, and why.
    struct Renaming {
        std::string serverName;
        std::string storedAs;
        std::string why;
    };
    struct Outcome {
        std::size_t files = 0;     // files this store put in the folder
        std::string descriptions;  // of those files, in order, each ended by CR LF
        std::vector<Refusal> refused;
        std::vector<Renaming> renamed;
    };

    ReceivedBatch(FileSystem& files, std::string folder, WaitingFileRule rule)
        : files_(files), folder_(std::move(folder)), rule_(rule) {}

    // Makes each record of the list a file, in order; a record that fails is refused.
    void addRecords(const XmlDocument& list, const RecordToFile& recordToFile);

    // Gives each file a name no other file of the batch has, and none a waiting file has
    // (unless the rule replaces those); stores them all, with one flush; then confirms the
    // ones in place: `confirm` gets their server names, each ended by CR LF. A file whose
    // bytes are those of the waiting file of its name is that file: not written again,
    // confirmed. Throws a Failure when the folder cannot be read, before anything is stored.
    Outcome storeThenConfirm(const std::function<void(const std::string& names)>& confirm);

  private:
    FileSystem& files_;
    std::string folder_;
    WaitingFileRule rule_;
    std::vector<Received> received_;
    std::vector<Refusal> refused_;
};

}  // namespace trv::agent
