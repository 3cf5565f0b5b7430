#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/XmlDocument.h"

namespace trv::agent {

// The files of one answer that lists files (acknowledgements, downloads): stored, then
// confirmed. The server deletes or marks its copies once it is told, so it hears of a file
// only after the file is durably in place; and a record that cannot be made a file does not
// take the files before it: they are stored all the same.
class ReceivedBatch {
  public:
    // One record's file, and the name the server knows it by.
    struct Received {
        FileToWrite file;
        std::string serverName;
    };
    using RecordToFile = std::function<Received(XmlNode& record)>;

    explicit ReceivedBatch(FileSystem& files) : files_(files) {}

    // Makes each record of the list a file, in order. When one fails, the files before it
    // are stored and the failure passes on.
    void addRecords(const XmlDocument& list, const RecordToFile& recordToFile);

    // Stores every file, with one flush for them all, then confirms them: `confirm` gets the
    // server names, each ended by CR LF. Returns how many files were stored.
    std::size_t storeThenConfirm(const std::function<void(const std::string& names)>& confirm);

  private:
    FileSystem& files_;
    std::vector<FileToWrite> received_;
    std::string serverNames_;
};

}  // namespace trv::agent
