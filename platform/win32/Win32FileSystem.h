#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/FileSystem.h"

namespace trv::win32 {

// Files and folders through the system's wide-character functions; paths are UTF-8.
class Win32FileSystem final : public FileSystem {
  public:
    // `failureSource` is the source text of the failures this file system raises.
    explicit Win32FileSystem(std::string failureSource);

    std::string readFile(const std::string& path) override;
    void readFileInPieces(const std::string& path,
                          const std::function<void(std::string_view piece)>& take) override;
    void writeFile(const std::string& path, std::string_view bytes) override;
    void writeFileDurably(const std::string& path, std::string_view bytes) override;
    // Every file is written and flushed beside its target before the first one replaces
    // its target; a file that cannot be written leaves the files before it in place.
    void writeFilesDurably(const std::vector<FileToWrite>& files) override;
    std::vector<std::optional<Failure>> writeEachFileDurably(
        const std::vector<FileToWrite>& files) override;
    void appendFile(const std::string& path, std::string_view bytes) override;
    std::unique_ptr<AppendingFile> openForAppend(const std::string& path) override;
    // Each file of the batch goes to its temporary as its bytes arrive.
    std::unique_ptr<DurableBatch> startDurableBatch() override;
    void removeFile(const std::string& path) override;
    void renameFile(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override;
    std::optional<std::uint64_t> fileSize(const std::string& path) override;
    std::optional<DirectoryEntry> findEntry(const std::string& path) override;
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override;
    // Files here are kept private by the folder's access rights, not by the file's own; the
    // secrets this matters for are protected with the user's key instead.
    bool readableByOthers(const std::string&) override { return false; }
    void copyFile(const std::string& from, const std::string& to) override;
    void createFolder(const std::string& path) override;
    void removeFolder(const std::string& path) override;
    void clearAttributes(const std::string& path) override;

  private:
    // The folders one store writes temporary files into, each marked as in use until the
    // store is over, so that no other run's sweep takes them for leftovers.
    class StoreMarkers {
      public:
        StoreMarkers() = default;
        ~StoreMarkers();
        StoreMarkers(const StoreMarkers&) = delete;
        StoreMarkers& operator=(const StoreMarkers&) = delete;
        // Sweeps `folder` when it is due and marks it, once per store.
        void hold(Win32FileSystem& files, const std::string& folder);

      private:
        std::map<std::string, void*> held_;  // folder -> the open handle of its marker
    };

    class StoreSteps;
    class Batch;

    [[noreturn]] void fail(unsigned long code, const std::string& path) const;
    void removeLeftoversOnce(const std::string& folder);
    // A flushed temporary file beside `path` holding `bytes`; its path.
    std::string writeTemporary(const std::string& path, std::string_view bytes,
                               StoreMarkers& markers);
    // Replaces `path` with the temporary file, waiting a little for a target another program
    // holds; a failure leaves the temporary where it was.
    void moveIntoPlace(const std::string& temporary, const std::string& path) const;
    void writeWith(const std::string& path, std::string_view bytes, unsigned long disposition,
                   bool append);

    std::string source_;
    std::uint64_t startedAt_ = 0;  // FILETIME ticks
    std::set<std::string> sweptFolders_;
};

}  // namespace trv::win32
