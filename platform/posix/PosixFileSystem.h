#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>

#include "platform/FileSystem.h"

namespace trv::posix {

// The Failure the programs know for an errno value (ENOENT becomes "File not found" 53,
// ENOSPC "Disk full" 61, ...), naming the path and the system's own text.
Failure FileFailure(int errnoValue, const std::string& source, const std::string& path);
// Throws that Failure.
[[noreturn]] void ThrowFileFailure(int errnoValue, const std::string& source,
                                   const std::string& path);

class PosixFileSystem final : public FileSystem {
  public:
    // `failureSource` is the source text of the failures this file system raises.
    explicit PosixFileSystem(std::string failureSource);

    std::string readFile(const std::string& path) override;
    void readFileInPieces(const std::string& path,
                          const std::function<void(std::string_view piece)>& take) override;
    void writeFile(const std::string& path, std::string_view bytes) override;
    void writeFileDurably(const std::string& path, std::string_view bytes) override;
    void writeFilesDurably(const std::vector<FileToWrite>& files) override;
    std::vector<std::optional<Failure>> writeEachFileDurably(
        const std::vector<FileToWrite>& files) override;
    void appendFile(const std::string& path, std::string_view bytes) override;
    std::unique_ptr<AppendingFile> openForAppend(const std::string& path) override;
    std::unique_ptr<DurableBatch> startDurableBatch() override;
    void removeFile(const std::string& path) override;
    void renameFile(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override;
    std::optional<std::uint64_t> fileSize(const std::string& path) override;
    std::optional<DirectoryEntry> findEntry(const std::string& path) override;
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override;
    bool readableByOthers(const std::string& path) override;
    void copyFile(const std::string& from, const std::string& to) override;
    void createFolder(const std::string& path) override;
    void removeFolder(const std::string& path) override;
    void clearAttributes(const std::string& path) override;

    const std::string& failureSource() const { return source_; }

  private:
    // The folders one store writes temporary files into, each locked (shared) until the store
    // is over, so that no other run's sweep takes them for leftovers.
    class StoreLocks {
      public:
        StoreLocks() = default;
        ~StoreLocks();
        StoreLocks(const StoreLocks&) = delete;
        StoreLocks& operator=(const StoreLocks&) = delete;
        // Sweeps `folder` when it is due and locks it, once per store.
        void hold(PosixFileSystem& files, const std::string& folder);

      private:
        std::map<std::string, int> held_;  // folder -> its open descriptor
    };

    class StoreSteps;
    class Batch;

    [[noreturn]] void fail(int errnoValue, const std::string& path) const;
    void removeLeftoversOnce(const std::string& folder);
    // Creates a new temporary file in the folder of `path`, open for writing; its path goes
    // to `temporary`.
    int openTemporary(const std::string& path, StoreLocks& locks, std::string& temporary);
    // Writes the file's bytes to a new temporary file in its folder and returns its path.
    std::string writeTemporary(const std::string& path, std::string_view bytes, bool flush,
                               StoreLocks& locks);

    std::string source_;
    struct timespec startedAt_ {};
    std::set<std::string> sweptFolders_;
};

}  // namespace trv::posix
