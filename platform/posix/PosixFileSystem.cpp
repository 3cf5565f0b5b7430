#include "PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "platform/Failure.h"
#include "shared/DurableStore.h"
#include "shared/TemporaryFiles.h"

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
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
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

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path of a file named `name` in `folder` (as folderOf gives it).
std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

void FlushFolder(const std::string& folder) {
    Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() >= 0) ::fsync(handle.get());
}

Descriptor OpenFolder(const std::string& folder) {
    return Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool LockFolder(const Descriptor& folder, int operation) {
    for (;;) {
        if (::flock(folder.get(), operation) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The name of the file a rename failed on: the temporary when it is gone (something removed
// it while it waited), the target otherwise.
std::string RenameFailureSubject(int renameErrno, const std::string& temporary,
                                 const std::string& target) {
    struct stat info {};
    if (renameErrno == ENOENT && ::lstat(temporary.c_str(), &info) != 0) {
        return temporary + ", written for " + target;
    }
    return target;
}

// On Linux one flush of the file system serves all the files of a store; elsewhere each
// file is flushed when it is written.
#ifdef __linux__
constexpr bool kFlushEach = false;
#else
constexpr bool kFlushEach = true;
#endif

bool IsOlder(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

unsigned AttributesOf(const std::string& name, const struct stat& info) {
    unsigned attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= attribute::kDirectory;
    if (!name.empty() && name[0] == '.') attributes |= attribute::kHidden;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= attribute::kReadOnly;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) attributes |= attribute::kSystem;
    return attributes;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string failureSource) : source_(std::move(failureSource)) {
    ::clock_gettime(CLOCK_REALTIME, &startedAt_);
}

Failure FileFailure(int errnoValue, const std::string& source, const std::string& path) {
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
    return Failure(number, source, text + ": " + path + " (" + std::strerror(errnoValue) + ")");
}

void ThrowFileFailure(int errnoValue, const std::string& source, const std::string& path) {
    throw FileFailure(errnoValue, source, path);
}

void PosixFileSystem::fail(int errnoValue, const std::string& path) const {
    ThrowFileFailure(errnoValue, source_, path);
}

std::string PosixFileSystem::readFile(const std::string& path) {
    std::string content;
    readFileInPieces(path, [&](std::string_view piece) { content.append(piece); });
    return content;
}

void PosixFileSystem::readFileInPieces(const std::string& path,
                                       const std::function<void(std::string_view piece)>& take) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR, path);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (n == 0) break;
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

void PosixFileSystem::writeFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(errno, path);
    if (!WriteAll(fd.get(), bytes)) fail(errno, path);
    if (!fd.close()) fail(errno, path);
}

// A run that was killed while storing leaves its temporary files behind; a store into a
// folder removes those of ours that are older than this run. Every run holds a shared lock on
// the folder while it has temporary files there, so the leftovers are removed only under an
// exclusive lock, taken without waiting: while another run stores, they stay until a later
// store of this run finds the folder free. A file system without locks keeps them.
void PosixFileSystem::removeLeftoversOnce(const std::string& folder) {
    if (sweptFolders_.count(folder) != 0) return;
    Descriptor handle = OpenFolder(folder);
    if (handle.get() < 0 || !LockFolder(handle, LOCK_EX | LOCK_NB)) return;
    sweptFolders_.insert(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsTemporaryFileName(name)) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (IsOlder(info.st_mtim, startedAt_)) ::unlink(it->path().c_str());
    }
}

void PosixFileSystem::StoreLocks::hold(PosixFileSystem& files, const std::string& folder) {
    if (held_.count(folder) != 0) return;
    files.removeLeftoversOnce(folder);
    Descriptor handle = OpenFolder(folder);
    // A folder that cannot be opened fails the store on its own; a file system without locks
    // stores all the same (nothing there sweeps).
    if (handle.get() >= 0) LockFolder(handle, LOCK_SH);
    held_.emplace(folder, handle.release());
}

// Closing the descriptors releases the locks.
PosixFileSystem::StoreLocks::~StoreLocks() {
    for (const auto& [folder, fd] : held_) {
        if (fd >= 0) ::close(fd);
    }
}

int PosixFileSystem::openTemporary(const std::string& path, StoreLocks& locks,
                                   std::string& temporary) {
    const std::string folder = FolderOf(path);
    locks.hold(*this, folder);
    int fd = -1;
    // A clash of twelve random letters is next to impossible, but costs only a retry.
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        temporary = InFolder(folder, NewTemporaryFileName());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fail(errno, path);
    return fd;
}

std::string PosixFileSystem::writeTemporary(const std::string& path, std::string_view bytes,
                                            bool flush, StoreLocks& locks) {
    std::string temporary;
    Descriptor descriptor(openTemporary(path, locks, temporary));
    auto discard = [&](int savedErrno) {
        ::unlink(temporary.c_str());
        fail(savedErrno, path);
    };
    if (!WriteAll(descriptor.get(), bytes)) discard(errno);
    if (flush && ::fsync(descriptor.get()) != 0) discard(errno);
    if (!descriptor.close()) discard(errno);
    return temporary;
}

// What a store does on this system; the order of the steps, and what becomes of the files
// when one fails, is DurableStore's. A file written alone is flushed with fsync; the files of
// a batch (on Linux) with one flush of the file system for all of them. The renames are
// durable only once their folders are flushed.
class PosixFileSystem::StoreSteps final : public DurableStoreSteps {
  public:
    StoreSteps(PosixFileSystem& files, bool flushEach) : files_(files), flushEach_(flushEach) {}

    StoreLocks& locks() { return locks_; }

    std::string writeTemporary(const std::string& target, std::string_view bytes) override {
        return files_.writeTemporary(target, bytes, flushEach_, locks_);
    }

    std::optional<FailureOfFile> flushTemporaries(const std::string& anyTemporary) override {
        if (flushEach_) return std::nullopt;
#ifdef __linux__
        Descriptor any(::open(anyTemporary.c_str(), O_RDONLY | O_CLOEXEC));
        if (any.get() >= 0 && ::syncfs(any.get()) == 0) return std::nullopt;
        return [savedErrno = errno, source = files_.failureSource()](const std::string& path) {
            return FileFailure(savedErrno, source, path);
        };
#else
        (void)anyTemporary;
        return std::nullopt;
#endif
    }

    void moveIntoPlace(const std::string& temporary, const std::string& target) override {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int savedErrno = errno;
            files_.fail(savedErrno, RenameFailureSubject(savedErrno, temporary, target));
        }
        folders_.insert(FolderOf(target));
    }

    void flushMoves() override {
        for (const std::string& folder : folders_) FlushFolder(folder);
        folders_.clear();
    }

    void remove(const std::string& temporary) noexcept override {
        ::unlink(temporary.c_str());
    }

  private:
    PosixFileSystem& files_;
    bool flushEach_;
    StoreLocks locks_;
    std::set<std::string> folders_;  // renamed into since the last flushMoves
};

void PosixFileSystem::writeFileDurably(const std::string& path, std::string_view bytes) {
    StoreSteps steps(*this, true);
    StoreOneDurably(steps, path, bytes);
}

// Every file goes to a temporary name first (on Linux without a flush of its own); then all
// are flushed to disk together, renamed in order, and their folders flushed.
void PosixFileSystem::writeFilesDurably(const std::vector<FileToWrite>& files) {
    StoreSteps steps(*this, kFlushEach);
    StoreAllDurably(steps, files);
}

namespace {

std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The files of a batch go to their temporaries as they are written, one open at a time. What
// it keeps is held compactly, as a batch may hold a hundred thousand small files: each file's
// folder once, and its temporary and final names in one arena.
class PosixFileSystem::Batch final : public DurableBatch {
  public:
    explicit Batch(PosixFileSystem& files) : files_(files), steps_(files, kFlushEach) {}
    ~Batch() override {
        dropOpen();
        for (std::size_t i = 0; i < kept_.size(); ++i) ::unlink(temporaryOf(i).c_str());
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void startFile(const std::string& path) override {
        dropOpen();
        std::string temporary;
        open_ = Descriptor(files_.openTemporary(path, steps_.locks(), temporary));
        openPath_ = path;
        openTemporary_ = std::move(temporary);
    }

    // The bytes come in small pieces (a parser's text runs of a few hundred bytes), so they
    // gather before they go to the file.
    void write(std::string_view bytes) override {
        if (pending_.size() + bytes.size() > kWritePiece) writePending();
        if (bytes.size() >= kWritePiece) {
            if (!WriteAll(open_.get(), bytes)) dropOpenAndFail(errno);
            return;
        }
        pending_.append(bytes);
    }

    void endFile(bool keep) override {
        if (!keep) {
            dropOpen();
            return;
        }
        writePending();
        if (kFlushEach && ::fsync(open_.get()) != 0) dropOpenAndFail(errno);
        if (!open_.close()) dropOpenAndFail(errno);
        const std::string folder = FolderOf(openPath_);
        if (folders_.empty() || folders_.back() != folder) {
            auto known = std::find(folders_.begin(), folders_.end(), folder);
            if (known == folders_.end()) known = folders_.insert(folders_.end(), folder);
            folder_ = static_cast<std::uint32_t>(known - folders_.begin());
        }
        kept_.push_back({folder_, names_.size()});
        names_ += LastComponent(openTemporary_);
        names_ += '\0';
        names_ += LastComponent(openPath_);
        names_ += '\0';
        openPath_.clear();
        openTemporary_.clear();
    }

    void readKept(std::size_t file,
                  const std::function<void(std::string_view piece)>& take) override {
        files_.readFileInPieces(temporaryOf(file), take);
    }

    // One flush for all the files, then each renamed into place in order; a file that cannot
    // be renamed takes no other with it.
    std::vector<NotStored> storeAll() override {
        std::vector<NotStored> notStored = MoveEachIntoPlace(
            steps_, kept_.size(), [&](std::size_t i) { return temporaryOf(i); },
            [&](std::size_t i) { return targetOf(i); });
        forget();  // stored or dropped, every one of them
        return notStored;
    }

  private:
    struct Kept {
        std::uint32_t folder;
        std::size_t names;  // where its temporary's name starts in names_, its own after it
    };

    std::string_view nameAt(std::size_t at) const {
        return std::string_view(names_).substr(at, names_.find('\0', at) - at);
    }
    std::string temporaryOf(std::size_t i) const {
        return InFolder(folders_[kept_[i].folder], std::string(nameAt(kept_[i].names)));
    }
    std::string targetOf(std::size_t i) const {
        const std::size_t temporary = kept_[i].names;
        return InFolder(folders_[kept_[i].folder],
                        std::string(nameAt(temporary + nameAt(temporary).size() + 1)));
    }
    void forget() {
        kept_.clear();
        names_.clear();
    }
    void writePending() {
        if (pending_.empty()) return;
        if (!WriteAll(open_.get(), pending_)) dropOpenAndFail(errno);
        pending_.clear();
    }
    void dropOpen() {
        pending_.clear();
        if (open_.get() < 0) return;
        open_ = Descriptor(-1);
        ::unlink(openTemporary_.c_str());
    }
    [[noreturn]] void dropOpenAndFail(int savedErrno) {
        const std::string path = openPath_;
        dropOpen();
        files_.fail(savedErrno, path);
    }

    static constexpr std::size_t kWritePiece = 256 * 1024;

    PosixFileSystem& files_;
    StoreSteps steps_;
    Descriptor open_{-1};
    std::string pending_;
    std::string openPath_;
    std::string openTemporary_;
    std::vector<std::string> folders_;
    std::uint32_t folder_ = 0;  // of the file kept last
    std::vector<Kept> kept_;
    std::string names_;
};

std::unique_ptr<DurableBatch> PosixFileSystem::startDurableBatch() {
    return std::make_unique<Batch>(*this);
}

// As writeFilesDurably, with one flush for all the files, but a file that cannot be written or
// renamed into place takes no other file with it.
std::vector<std::optional<Failure>> PosixFileSystem::writeEachFileDurably(
    const std::vector<FileToWrite>& files) {
    StoreSteps steps(*this, kFlushEach);
    return StoreEachDurably(steps, files);
}

void PosixFileSystem::appendFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(errno, path);
    if (!WriteAll(fd.get(), bytes)) fail(errno, path);
    if (!fd.close()) fail(errno, path);
}

namespace {

class PosixAppendingFile final : public AppendingFile {
  public:
    PosixAppendingFile(int fd, const PosixFileSystem& files, std::string path)
        : fd_(fd), files_(files), path_(std::move(path)) {}
    void append(std::string_view bytes) override {
        if (!WriteAll(fd_.get(), bytes)) ThrowFileFailure(errno, files_.failureSource(), path_);
    }

  private:
    Descriptor fd_;
    const PosixFileSystem& files_;
    std::string path_;
};

}  // namespace

std::unique_ptr<AppendingFile> PosixFileSystem::openForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno, path);
    return std::make_unique<PosixAppendingFile>(fd, *this, path);
}

void PosixFileSystem::removeFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) fail(errno, path);
    if (S_ISDIR(info.st_mode)) fail(EISDIR, path);
    // Read-only files go too: on POSIX the folder's rights decide, not the file's.
    if (::unlink(path.c_str()) != 0) fail(errno, path);
}

void PosixFileSystem::renameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, from);
}

std::optional<std::uint64_t> PosixFileSystem::fileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<DirectoryEntry> PosixFileSystem::findEntry(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    std::string name = fs::path(path).filename().string();
    return DirectoryEntry{name, AttributesOf(name, info)};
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
        entries.push_back({name, AttributesOf(name, info)});
    }
    return entries;
}

bool PosixFileSystem::readableByOthers(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(errno, path);
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// The copy goes to a temporary file beside the target and is renamed over it once complete
// and on disk: a copy that fails half-way (a full disk) leaves the target as it was rather
// than truncated. A target the user may not write is refused, as an overwrite in place was.
void PosixFileSystem::copyFile(const std::string& from, const std::string& to) {
    if (::access(to.c_str(), W_OK) != 0 && errno == EACCES) fail(EACCES, to);
    const std::string folder = FolderOf(to);
    StoreLocks locks;
    locks.hold(*this, folder);
    std::string temporary;
    std::error_code ec;
    // A clash of twelve random letters is next to impossible, but costs only a retry.
    for (int attempt = 0; attempt < 3; ++attempt) {
        temporary = InFolder(folder, NewTemporaryFileName());
        ec.clear();
        fs::copy_file(from, temporary, fs::copy_options::none, ec);
        if (ec != std::errc::file_exists) break;
    }
    auto discard = [&](int savedErrno, const std::string& named) {
        ::unlink(temporary.c_str());
        fail(savedErrno, named);
    };
    if (ec) discard(ec.value(), ec.value() == ENOENT && !exists(from) ? from : to);
    {
        Descriptor copy(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
        if (copy.get() < 0 || ::fsync(copy.get()) != 0) discard(errno, to);
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0) discard(errno, to);
    FlushFolder(folder);
}

void PosixFileSystem::createFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) fail(errno, path);
}

void PosixFileSystem::removeFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) fail(errno, path);
}

void PosixFileSystem::clearAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(errno, path);
    if (::chmod(path.c_str(), info.st_mode | S_IWUSR) != 0) fail(errno, path);
}

}  // namespace trv::posix
