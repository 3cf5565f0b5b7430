/*
 * Carries out the file operations on a single map from path to bytes. Reading, removing, renaming
 * or copying a missing path throws a Failure, while writing and appending create it. Names and
 * parent folders are worked out from the last slash of a path.
 */
#include "MemoryFileSystem.h"

#include "platform/Failure.h"

namespace trv::fuzz {

std::string MemoryFileSystem::readFile(const std::string& path) {
    auto file = files.find(path);
    if (file == files.end()) throw Failure(error::kFileNotFound, "fuzz", "File not found");
    return file->second;
}

void MemoryFileSystem::writeFile(const std::string& path, std::string_view bytes) {
    files[path] = std::string(bytes);
}

void MemoryFileSystem::writeFileDurably(const std::string& path, std::string_view bytes) {
    writeFile(path, bytes);
}

void MemoryFileSystem::appendFile(const std::string& path, std::string_view bytes) {
    files[path] += bytes;
}

void MemoryFileSystem::removeFile(const std::string& path) {
    if (files.erase(path) == 0) throw Failure(error::kFileNotFound, "fuzz", "File not found");
}

void MemoryFileSystem::renameFile(const std::string& from, const std::string& to) {
    // Reading first makes a missing source throw before anything changes; erasing before storing
    // keeps a file renamed to itself.
    std::string bytes = readFile(from);
    files.erase(from);
    files[to] = std::move(bytes);
}

std::optional<DirectoryEntry> MemoryFileSystem::findEntry(const std::string& path) {
    if (!exists(path)) return std::nullopt;
    return DirectoryEntry{path.substr(path.find_last_of('/') + 1), attribute::kArchive};
}

std::vector<DirectoryEntry> MemoryFileSystem::listFolder(const std::string& folder) {
    std::vector<DirectoryEntry> entries;
    for (const auto& [path, bytes] : files) {
        const std::size_t slash = path.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        // The folder must be given with its final slash: "/a/" lists "/a/x" but not "/a/b/y".
        if (parent == folder) entries.push_back({path.substr(parent.size()), attribute::kArchive});
    }
    return entries;
}

void MemoryFileSystem::copyFile(const std::string& from, const std::string& to) {
    // The right side is evaluated first, so a missing source leaves no empty target.
    files[to] = readFile(from);
}

}  // namespace trv::fuzz
