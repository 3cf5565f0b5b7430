#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Failure.h"
#include "platform/FileSystem.h"

namespace trv::agent {

// The files of one answer that lists files (acknowledgements, downloads), each written while
// its record arrives, then stored and confirmed. The server deletes or marks its copies once
// it is told, so it hears of a file only after the whole answer has proved a list and every
// file is durably in place; nothing is in place before the store, and a batch that is never
// stored (an answer that proved no list) leaves no file and no temporary behind. A record
// that cannot be made a file does not take the files before it: they are stored all the
// same, and no record after it is made.
class ReceivedBatch {
  public:
    explicit ReceivedBatch(FileSystem& files) : files_(files.startDurableBatch()) {}

    // A record's file begins, to be stored at `path`; its bytes follow, through write or
    // through a decoder that writes into files(). Throws the file system's failure.
    void startFile(const std::string& path);
    void write(std::string_view bytes) { files_->write(bytes); }
    DurableBatch& files() { return *files_; }
    // The record's file is complete: kept, to be stored and confirmed as `serverName`.
    void keepFile(std::string_view serverName);

    // The record being made cannot be a file: what was written of it goes, no record after
    // it is made, and `failure` is thrown once the files before it are stored.
    void refuse(const Failure& failure);
    bool refused() const { return refusal_.has_value(); }

    // Stores every kept file, with one flush for them all, then confirms them: `confirm` gets
    // the server names, each ended by CR LF. A refused record's failure is thrown after the
    // store, and then nothing is confirmed. Returns how many files were stored.
    std::size_t storeThenConfirm(const std::function<void(const std::string& names)>& confirm);

  private:
    std::unique_ptr<DurableBatch> files_;
    bool fileOpen_ = false;
    std::size_t kept_ = 0;
    std::string serverNames_;
    std::optional<Failure> refusal_;
};

}  // namespace trv::agent
