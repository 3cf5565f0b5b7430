#include "PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/Failure.h"

namespace fs = std::filesystem;

namespace trv::posix {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string uniqueSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i) suffix += digits[generator() % 36];
    return suffix + ".part";
}

unsigned attributesOf(const std::string& name, const struct stat& info) {
    unsigned attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= attribute::kDirectory;
    if (!name.empty() && name[0] == '.') attributes |= attribute::kHidden;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= attribute::kReadOnly;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) attributes |= attribute::kSystem;
    return attributes;
}

}  // namespace

void PosixFileSystem::fail(int errnoValue, const std::string& path) const {
    std::int32_t number = error::kPathFileAccessError;
    std::string text = "Path/File access error";
    switch (errnoValue) {
        case ENOENT:
            number = error::kFileNotFound;
            text = "File not found";
            break;
        case ENOTDIR:
            number = error::kPathNotFound;
            text = "Path not found";
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            number = error::kPermissionDenied;
            text = "Permission denied";
            break;
        case ENOSPC:
        case EDQUOT:
            number = error::kDiskFull;
            text = "Disk full";
            break;
        default:
            break;
    }
    throw Failure(number, source_, text + ": " + path + " (" + std::strerror(errnoValue) + ")");
}

std::string PosixFileSystem::readFile(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR, path);
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void PosixFileSystem::writeFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(errno, path);
    if (!writeAll(fd.get(), bytes)) fail(errno, path);
    if (!fd.close()) fail(errno, path);
}

void PosixFileSystem::writeFileDurably(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + uniqueSuffix();
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(errno, path);
    auto discard = [&](int savedErrno) {
        ::unlink(temporary.c_str());
        fail(savedErrno, path);
    };
    if (!writeAll(fd.get(), bytes)) discard(errno);
    if (::fsync(fd.get()) != 0) discard(errno);
    if (!fd.close()) discard(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) discard(errno);
    // The rename itself is durable only once the folder is flushed.
    Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

// Every file goes to a temporary name first; all are flushed to disk with one call, then
// renamed in order, then their folders are flushed. A crash leaves each path with its old
// file or the complete new one.
void PosixFileSystem::writeFilesDurably(const std::vector<FileToWrite>& files) {
    std::vector<std::string> temporaries;
    std::size_t renamed = 0;
    auto discard = [&](int savedErrno, const std::string& path) {
        for (std::size_t i = renamed; i < temporaries.size(); ++i) ::unlink(temporaries[i].c_str());
        fail(savedErrno, path);
    };
    for (const FileToWrite& file : files) {
        std::string temporary = file.path + uniqueSuffix();
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.get() < 0) discard(errno, file.path);
        temporaries.push_back(temporary);
        if (!writeAll(fd.get(), file.bytes)) discard(errno, file.path);
#ifndef __linux__
        if (::fsync(fd.get()) != 0) discard(errno, file.path);
#endif
        if (!fd.close()) discard(errno, file.path);
    }
    if (files.empty()) return;
#ifdef __linux__
    // One flush of the file system for all the files instead of one per file.
    {
        Descriptor any(::open(temporaries.front().c_str(), O_RDONLY | O_CLOEXEC));
        if (any.get() < 0 || ::syncfs(any.get()) != 0) discard(errno, files.front().path);
    }
#endif
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            discard(errno, files[i].path);
        }
        ++renamed;
        std::string folder = folderOf(files[i].path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    for (const std::string& folder : folders) {
        Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (handle.get() >= 0) ::fsync(handle.get());
    }
}

void PosixFileSystem::appendFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(errno, path);
    if (!writeAll(fd.get(), bytes)) fail(errno, path);
    if (!fd.close()) fail(errno, path);
}

void PosixFileSystem::removeFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) fail(errno, path);
    if (S_ISDIR(info.st_mode)) fail(EISDIR, path);
    // Read-only files go too: on POSIX the folder's rights decide, not the file's.
    if (::unlink(path.c_str()) != 0) fail(errno, path);
}

bool PosixFileSystem::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<DirectoryEntry> PosixFileSystem::findEntry(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    std::string name = fs::path(path).filename().string();
    return DirectoryEntry{name, attributesOf(name, info)};
}

std::vector<DirectoryEntry> PosixFileSystem::listFolder(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) fail(ec.value(), folder);
    std::vector<DirectoryEntry> entries;
    for (const auto& item : it) {
        std::string name = item.path().filename().string();
        struct stat info {};
        if (::lstat(item.path().c_str(), &info) != 0) continue;
        entries.push_back({name, attributesOf(name, info)});
    }
    return entries;
}

bool PosixFileSystem::readableByOthers(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(errno, path);
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

void PosixFileSystem::copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) fail(ec.value(), ec.value() == ENOENT && !exists(from) ? from : to);
}

void PosixFileSystem::createFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) fail(errno, path);
}

void PosixFileSystem::clearAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(errno, path);
    if (::chmod(path.c_str(), info.st_mode | S_IWUSR) != 0) fail(errno, path);
}

}  // namespace trv::posix
