/*
 * Keeps each file as an entry in one map from path to contents, behind the same FileSystem
 * interface the code under test uses on a disk. Lookups go straight to that map, and the calls
 * that make or remove folders do nothing. The map is public so that a fuzz target can put a file
 * in before the run and inspect what is left afterwards.
 */
#pragma once

// Files held in memory for the fuzz targets: fast, nothing written to disk, and each run
// starts empty. Folders are implied by the files' paths.

#include <map>
#include <string>

#include "platform/FileSystem.h"

namespace trv::fuzz {

class MemoryFileSystem final : public FileSystem {
  public:
    std::string readFile(const std::string& path) override;
    void writeFile(const std::string& path, std::string_view bytes) override;
    void writeFileDurably(const std::string& path, std::string_view bytes) override;
    void appendFile(const std::string& path, std::string_view bytes) override;
    void removeFile(const std::string& path) override;

    void renameFile(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override { return files.contains(path); }
    // An empty file gives 0 and a missing one nullopt, so callers can tell them apart.
    std::optional<std::uint64_t> fileSize(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second.size();
    }
    std::optional<DirectoryEntry> findEntry(const std::string& path) override;
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override;

    bool readableByOthers(const std::string&) override { return false; }

    void copyFile(const std::string& from, const std::string& to) override;
    void createFolder(const std::string&) override {}
    void removeFolder(const std::string&) override {}
    void clearAttributes(const std::string&) override {}

    // Keyed by the path exactly as given, with case mattering.
    std::map<std::string, std::string> files;
};

}  // namespace trv::fuzz
