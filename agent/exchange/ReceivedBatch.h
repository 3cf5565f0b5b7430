#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FileNameIndex.h"
#include "ServiceAccount.h"
#include "platform/Digest.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"

namespace trv::agent {

// The files of one answer that lists files (acknowledgements, downloads), each written to a
// temporary while its record arrives, then stored and confirmed. The server deletes or marks
// its copies once it is told, so it hears of a file only when the whole answer has proved a
// list and the file is durably in the folder under a name of its own; nothing is in place
// before the store, and a batch that is never stored (an answer that proved no list) leaves
// no file and no temporary behind.
//
// Each file gets a name no other file of the batch has, and none a waiting file has (unless
// the folder's rule replaces those): a clash is stored as "NAME (2).EXT". A file whose bytes
// are those of the earlier file of its name is that file (the same file listed twice), and one
// whose bytes are those of the waiting file of its name is the waiting file (a file whose
// confirmation was lost): neither is written again, both are confirmed. The bytes are compared
// by digest, read back from the disk, so no file is ever whole in memory.
//
// A record that cannot be made a file, or whose file cannot be written, is refused alone: the
// others are stored and confirmed, and the refused one stays on the server. What the batch
// keeps per file is small, as one list may hold a hundred thousand.
class ReceivedBatch {
  public:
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
        std::size_t files = 0;  // files this store put in the folder
        std::string summaries;  // what the caller said of each of those files, in order
        std::vector<Refusal> refused;
        std::vector<Renaming> renamed;
    };

    ReceivedBatch(FileSystem& files, DigestFactory& digests, std::string folder,
                  WaitingFileRule rule);

    // A record's file begins: `serverName` as received, `fileName` the name it is stored under
    // when nothing clashes with it. Its bytes follow through sink(). Returns the path it will
    // be stored at, for failures to name. Throws the file system's failure.
    std::string startFile(std::string_view serverName, const std::string& fileName);
    // Where the bytes of the file started last go.
    ByteSink& sink() { return writing_; }
    // The file started last is complete; `summary` is what the outcome says of it when it is
    // stored. Throws the file system's failure (the file is then dropped).
    void keepFile(std::string_view summary);
    // The record cannot be a file: what was written of it goes, and the outcome tells it.
    void refuse(std::string serverName, const Failure& why);

    // Stores every kept file with one flush, then confirms the ones in place: `confirm` gets
    // their server names, each ended by CR LF. Throws a Failure when the folder cannot be
    // read, before anything is stored.
    Outcome storeThenConfirm(const std::function<void(const std::string& names)>& confirm);

  private:
    static constexpr std::uint32_t kNotWritten = UINT32_MAX;

    // One file the batch stores (or finds waiting), and the records it confirms.
    struct Slot {
        std::size_t nameAt;     // its first server name in confirmed_
        std::size_t summaryAt;  // its summary in summaries_ (to the next written slot's)
        std::uint32_t kept;     // its number in the durable batch, or kNotWritten
    };
    // What the file being written clashes with, to compare their bytes at its end.
    struct Clash {
        std::optional<std::size_t> slot;  // an earlier file of the batch
        std::string waitingName;          // or the waiting file of that name
    };
    // The sink of the file being written: its bytes, counted and digested when it clashes.
    class Writing final : public ByteSink {
      public:
        explicit Writing(ReceivedBatch& batch) : batch_(batch) {}
        void write(std::string_view bytes) override;

      private:
        ReceivedBatch& batch_;
    };

    void listWaitingFiles();
    std::string storedName(std::size_t slot) const;
    std::string_view serverNameOf(std::size_t slot) const;
    std::string numberedFreeName(const std::string& fileName);
    bool isFree(std::string_view name) const;
    std::string digestOfSlot(std::size_t slot);
    std::string digestOfFile(const std::string& path);
    bool openFileIsTheClashingOne();
    void dropOpenFile();

    FileSystem& files_;
    DigestFactory& digests_;
    std::string folder_;
    WaitingFileRule rule_;
    std::unique_ptr<DurableBatch> batch_;
    Writing writing_{*this};

    bool listed_ = false;
    std::optional<Failure> folderFailure_;
    std::unordered_map<std::string, std::string> waiting_;     // key -> name in the folder
    std::unordered_map<std::string, std::size_t> nextNumber_;  // key -> next copy number

    // The file being written.
    bool open_ = false;
    std::string openServerName_;
    std::string openStoredAs_;
    const char* openRenamedBecause_ = nullptr;
    Clash openClash_;
    std::uint64_t openSize_ = 0;  // for the waiting file's size, which the folder tells
    std::unique_ptr<Sha256> openDigest_;

    std::deque<Slot> slots_;
    FileNameIndex taken_;
    std::uint32_t keptFiles_ = 0;
    std::string confirmed_;  // each slot's first server name, ended by CR LF
    std::string summaries_;
    std::vector<std::pair<std::size_t, std::string>> alsoConfirmed_;  // slot, server name
    std::unordered_map<std::size_t, std::string> storedAsOther_;      // slot -> name, when renamed
    std::vector<std::pair<std::size_t, Renaming>> renamed_;           // slot, renaming
    std::vector<Refusal> refused_;
};

}  // namespace trv::agent
