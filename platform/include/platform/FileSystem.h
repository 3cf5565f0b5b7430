#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace trv {

// Attribute bits as the Windows file system reports them.
namespace attribute {
inline constexpr unsigned kReadOnly = 0x01;
inline constexpr unsigned kHidden = 0x02;
inline constexpr unsigned kSystem = 0x04;
inline constexpr unsigned kDirectory = 0x10;
inline constexpr unsigned kArchive = 0x20;
}  // namespace attribute

struct DirectoryEntry {
    std::string name;  // as the file system stores it
    unsigned attributes = 0;
};

struct FileToWrite {
    std::string path;
    std::string bytes;
};

// A file held open to append to, for a writer that appends often (the log). Every append
// goes to the end of the file, also when another program appends to it meanwhile; a
// failure throws the file system's Failure.
class AppendingFile {
  public:
    virtual ~AppendingFile() = default;
    virtual void append(std::string_view bytes) = 0;
};

// Where bytes go as they are produced (a decoder's output).
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Files written one after another, each while its bytes arrive, and stored together once all
// are written: each goes to a temporary name in its folder first, and storeAll puts them in
// place as FileSystem::writeEachFileDurably does (flushed to disk, renamed in order, a reader
// sees each path with its old file or the complete new one, and a file that cannot be put in
// place takes no other with it). A batch that goes before storeAll, or a file it drops, leaves
// nothing behind. Failures throw the file system's Failure, naming the file's path.
class DurableBatch : public ByteSink {
  public:
    // A kept file that storeAll could not put in place: its number among the kept files (from
    // 0, in the order they were kept), and why.
    struct NotStored {
        std::size_t file;
        Failure why;
    };

    virtual ~DurableBatch() = default;

    // Starts the next file, to be stored at `path`; the file before it has been ended.
    virtual void startFile(const std::string& path) = 0;
    // Appends to the file started last.
    void write(std::string_view bytes) override = 0;
    // Ends the file started last: kept to be stored (as the next kept file by number), or
    // dropped.
    virtual void endFile(bool keep) = 0;
    // Hands the bytes of kept file `file` to `take`, a piece at a time, as they were written;
    // before storeAll.
    virtual void readKept(std::size_t file,
                          const std::function<void(std::string_view piece)>& take) = 0;
    // Stores the kept files in the order they were kept (a later file of the same path wins)
    // and goes on past one that cannot be put in place, which is dropped: the result names
    // those, in order, and is empty when every file is in place.
    virtual std::vector<NotStored> storeAll() = 0;
};

// Files and folders, byte for byte. Text conversion happens above this interface.
// Every operation that fails throws a Failure with the file system's number and text.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    virtual std::string readFile(const std::string& path) = 0;
    // Hands the file's bytes to `take` a piece at a time, so that a file of any size is never
    // whole in memory. The default reads it whole with readFile.
    virtual void readFileInPieces(const std::string& path,
                                  const std::function<void(std::string_view piece)>& take) {
        take(readFile(path));
    }
    // Creates the file or replaces its whole content.
    virtual void writeFile(const std::string& path, std::string_view bytes) = 0;
    // Writes under a temporary name in the same folder, flushes to disk and renames over
    // `path`, so a reader sees either the old file or the complete new one.
    virtual void writeFileDurably(const std::string& path, std::string_view bytes) = 0;
    // Writes several files as writeFileDurably does, in order (a later file of the same
    // path wins). A backend may flush them to disk together, which is much faster than one
    // flush per file; the default writes them one by one.
    virtual void writeFilesDurably(const std::vector<FileToWrite>& files) {
        for (const FileToWrite& file : files) writeFileDurably(file.path, file.bytes);
    }
    // Writes each file as writeFileDurably does, in order, and goes on past a file that
    // cannot be written: the result holds each file's failure, nothing for the ones in place.
    // A backend may flush them together; the default writes them one by one.
    virtual std::vector<std::optional<Failure>> writeEachFileDurably(
        const std::vector<FileToWrite>& files) {
        std::vector<std::optional<Failure>> failures(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                writeFileDurably(files[i].path, files[i].bytes);
            } catch (const Failure& failure) {
                failures[i] = failure;
            }
        }
        return failures;
    }
    virtual void appendFile(const std::string& path, std::string_view bytes) = 0;
    // Opens a file (created when missing) to append to until the handle goes; the file may
    // be renamed while it is open, and the handle then follows it. The default opens the
    // file for every append, through appendFile.
    virtual std::unique_ptr<AppendingFile> openForAppend(const std::string& path);
    // A batch of files written while their bytes arrive. The default holds them in memory
    // and stores them with writeFilesDurably.
    virtual std::unique_ptr<DurableBatch> startDurableBatch();
    // Deletes a file, read-only ones included; a missing file is a "File not found" failure.
    virtual void removeFile(const std::string& path) = 0;

    // Renames a file, replacing a file of the new name.
    virtual void renameFile(const std::string& from, const std::string& to) = 0;

    virtual bool exists(const std::string& path) = 0;
    // The size of a file in bytes; nothing when there is no such file.
    virtual std::optional<std::uint64_t> fileSize(const std::string& path) = 0;
    // The entry a path names (file or folder, hidden ones included), or nothing.
    virtual std::optional<DirectoryEntry> findEntry(const std::string& path) = 0;
    virtual std::vector<DirectoryEntry> listFolder(const std::string& folder) = 0;

    // True when users other than the owner may read the file (a secret must not be).
    virtual bool readableByOthers(const std::string& path) = 0;

    virtual void copyFile(const std::string& from, const std::string& to) = 0;
    // Creates one folder level; a folder or file of that name already there is a failure.
    virtual void createFolder(const std::string& path) = 0;
    // Removes an empty folder.
    virtual void removeFolder(const std::string& path) = 0;
    virtual void clearAttributes(const std::string& path) = 0;
};

// Appends through FileSystem::appendFile, opening the file each time.
class AppendingByPath final : public AppendingFile {
  public:
    AppendingByPath(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}
    void append(std::string_view bytes) override { files_.appendFile(path_, bytes); }

  private:
    FileSystem& files_;
    std::string path_;
};

inline std::unique_ptr<AppendingFile> FileSystem::openForAppend(const std::string& path) {
    return std::make_unique<AppendingByPath>(*this, path);
}

// A batch held in memory until it is stored with FileSystem::writeEachFileDurably.
class BatchInMemory final : public DurableBatch {
  public:
    explicit BatchInMemory(FileSystem& files) : files_(files) {}
    void startFile(const std::string& path) override { toStore_.push_back({path, {}}); }
    void write(std::string_view bytes) override { toStore_.back().bytes.append(bytes); }
    void endFile(bool keep) override {
        if (!keep) toStore_.pop_back();
    }
    void readKept(std::size_t file,
                  const std::function<void(std::string_view piece)>& take) override {
        take(toStore_.at(file).bytes);
    }
    std::vector<NotStored> storeAll() override {
        std::vector<FileToWrite> files = std::move(toStore_);
        toStore_.clear();
        const std::vector<std::optional<Failure>> failures = files_.writeEachFileDurably(files);
        std::vector<NotStored> notStored;
        for (std::size_t i = 0; i < failures.size(); ++i) {
            if (failures[i]) notStored.push_back({i, *failures[i]});
        }
        return notStored;
    }

  private:
    FileSystem& files_;
    std::vector<FileToWrite> toStore_;
};

inline std::unique_ptr<DurableBatch> FileSystem::startDurableBatch() {
    return std::make_unique<BatchInMemory>(*this);
}

}  // namespace trv
