#include "Win32FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "Win32Errors.h"
#include "Win32Text.h"
#include "platform/Failure.h"
#include "shared/DurableStore.h"
#include "shared/TemporaryFiles.h"

namespace trv::win32 {
namespace {

// Another program (a virus scanner, an indexer) may hold the target open for a moment
// just when it is to be replaced; the rename is retried for this long.
constexpr DWORD kRenameRetryMilliseconds = 2000;
constexpr DWORD kRenameRetryStep = 50;

// Closes a handle when it goes out of scope.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    bool close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

// A new temporary file of ours in `folder` (ending in a separator), open for writing and
// shared with no one; its name goes to `temporary`. INVALID_HANDLE_VALUE, with the system's
// error, when none can be made. A clash of twelve random letters is next to impossible, but
// costs only a retry.
HANDLE CreateTemporaryIn(const std::string& folder, std::string& temporary) {
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; created == INVALID_HANDLE_VALUE && attempt < 3; ++attempt) {
        temporary = folder + NewTemporaryFileName();
        created = CreateFileW(Widen(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return created;
}

// Closes a directory search when it goes out of scope.
class Search {
  public:
    Search(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : handle_(FindFirstFileW(pattern.c_str(), &found)) {}
    ~Search() {
        if (valid()) FindClose(handle_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAW& found) { return FindNextFileW(handle_, &found) != 0; }

  private:
    HANDLE handle_;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// The folder part of a path, with its trailing separator ("" for a bare name).
std::string FolderPartOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

std::uint64_t TicksOf(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

bool IsHeldByAnother(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_LOCK_VIOLATION;
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

Win32FileSystem::Win32FileSystem(std::string failureSource) : source_(std::move(failureSource)) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    startedAt_ = TicksOf(now);
}

void Win32FileSystem::fail(unsigned long code, const std::string& path) const {
    ThrowFileFailure(code, source_, path);
}

std::string Win32FileSystem::readFile(const std::string& path) {
    std::string content;
    readFileInPieces(path, [&](std::string_view piece) { content.append(piece); });
    return content;
}

void Win32FileSystem::readFileInPieces(const std::string& path,
                                       const std::function<void(std::string_view piece)>& take) {
    Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) fail(GetLastError(), path);
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                      nullptr)) {
            fail(GetLastError(), path);
        }
        if (read == 0) break;
        take(std::string_view(buffer.data(), read));
    }
}

void Win32FileSystem::writeWith(const std::string& path, std::string_view bytes,
                                unsigned long disposition, bool append) {
    Handle file(CreateFileW(Widen(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) fail(GetLastError(), path);
    if (!WriteAll(file.get(), bytes)) fail(GetLastError(), path);
    if (!file.close()) fail(GetLastError(), path);
}

void Win32FileSystem::writeFile(const std::string& path, std::string_view bytes) {
    writeWith(path, bytes, CREATE_ALWAYS, false);
}

void Win32FileSystem::appendFile(const std::string& path, std::string_view bytes) {
    writeWith(path, bytes, OPEN_ALWAYS, true);
}

namespace {

// Shared for reading, writing and deleting: another run may append to the same log, and the
// file may be renamed while it is open.
class Win32AppendingFile final : public AppendingFile {
  public:
    Win32AppendingFile(HANDLE file, std::string source, std::string path)
        : file_(file), source_(std::move(source)), path_(std::move(path)) {}
    void append(std::string_view bytes) override {
        if (!WriteAll(file_.get(), bytes)) ThrowFileFailure(GetLastError(), source_, path_);
    }

  private:
    Handle file_;
    std::string source_;
    std::string path_;
};

}  // namespace

std::unique_ptr<AppendingFile> Win32FileSystem::openForAppend(const std::string& path) {
    HANDLE file = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(GetLastError(), path);
    return std::make_unique<Win32AppendingFile>(file, source_, path);
}

// A run that was killed while storing leaves its temporary files behind; a store into a
// folder removes those of ours that are older than this run. A run that is storing keeps a
// marker open in the folder: a file of ours, opened to be deleted once closed, so that it
// goes with the store or with the run, however it ends. The leftovers are removed only when
// every one of them, markers included, can be opened sharing nothing: an open marker (or a
// file another program holds) keeps them all until a later store finds the folder free.
void Win32FileSystem::removeLeftoversOnce(const std::string& folder) {
    if (sweptFolders_.count(folder) != 0) return;
    std::vector<std::unique_ptr<Handle>> leftovers;
    WIN32_FIND_DATAW found{};
    Search search(Widen(folder + ".trv-*.tmp"), found);
    if (search.valid()) {
        do {
            const std::string name = Narrow(found.cFileName);
            if (!IsTemporaryFileName(name) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                TicksOf(found.ftLastWriteTime) >= startedAt_) {
                continue;
            }
            auto leftover = std::make_unique<Handle>(CreateFileW(
                Widen(folder + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!leftover->valid()) {
                if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
                return;
            }
            leftovers.push_back(std::move(leftover));
        } while (search.next(found));
    }
    sweptFolders_.insert(folder);
    for (const auto& leftover : leftovers) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(leftover->get(), FileDispositionInfo, &disposition,
                                   sizeof disposition);
    }
}

void Win32FileSystem::StoreMarkers::hold(Win32FileSystem& files, const std::string& folder) {
    if (held_.count(folder) != 0) return;
    files.removeLeftoversOnce(folder);
    HANDLE marker = INVALID_HANDLE_VALUE;
    // A clash of twelve random letters is next to impossible, but costs only a retry. A
    // folder where no marker can be made fails the store on its own.
    for (int attempt = 0; marker == INVALID_HANDLE_VALUE && attempt < 3; ++attempt) {
        marker = CreateFileW(Widen(folder + NewTemporaryFileName()).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (marker == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    held_.emplace(folder, marker);
}

// Closing a marker deletes it.
Win32FileSystem::StoreMarkers::~StoreMarkers() {
    for (const auto& [folder, marker] : held_) {
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
}

std::string Win32FileSystem::writeTemporary(const std::string& path, std::string_view bytes,
                                            StoreMarkers& markers) {
    const std::string folder = FolderPartOf(path);
    markers.hold(*this, folder);
    std::string temporary;
    Handle file(CreateTemporaryIn(folder, temporary));
    if (!file.valid()) fail(GetLastError(), path);
    auto discard = [&](DWORD code) {
        if (file.valid()) file.close();
        DeleteFileW(Widen(temporary).c_str());
        fail(code, path);
    };
    if (!WriteAll(file.get(), bytes)) discard(GetLastError());
    if (!FlushFileBuffers(file.get())) discard(GetLastError());
    if (!file.close()) discard(GetLastError());
    return temporary;
}

void Win32FileSystem::moveIntoPlace(const std::string& temporary, const std::string& path) const {
    const std::wstring from = Widen(temporary);
    const std::wstring target = Widen(path);
    auto failWith = [&](DWORD code) {
        const bool gone = GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES;
        fail(code,
             code == ERROR_FILE_NOT_FOUND && gone ? temporary + ", written for " + path : path);
    };
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    for (DWORD waited = 0;; waited += kRenameRetryStep) {
        if (MoveFileExW(from.c_str(), target.c_str(), flags)) return;
        DWORD code = GetLastError();
        if (!IsHeldByAnother(code) || waited >= kRenameRetryMilliseconds) failWith(code);
        // A read-only target stays read-only: no point in waiting for it.
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            failWith(code);
        }
        Sleep(kRenameRetryStep);
    }
}

// What a store does on this system; the order of the steps, and what becomes of the files
// when one fails, is DurableStore's. Each temporary is flushed as it is written, and every
// rename writes through, so neither needs a flush of its own afterwards.
class Win32FileSystem::StoreSteps final : public DurableStoreSteps {
  public:
    explicit StoreSteps(Win32FileSystem& files) : files_(files) {}

    StoreMarkers& markers() { return markers_; }

    std::string writeTemporary(const std::string& target, std::string_view bytes) override {
        return files_.writeTemporary(target, bytes, markers_);
    }
    std::optional<FailureOfFile> flushTemporaries(const std::string&) override {
        return std::nullopt;
    }
    void moveIntoPlace(const std::string& temporary, const std::string& target) override {
        files_.moveIntoPlace(temporary, target);
    }
    void flushMoves() override {}
    // The path was widened once already when the temporary was made; only a lack of memory
    // could fail it here, and a temporary left then is swept by a later store.
    void remove(const std::string& temporary) noexcept override {
        try {
            DeleteFileW(Widen(temporary).c_str());
        } catch (...) {
        }
    }

  private:
    Win32FileSystem& files_;
    StoreMarkers markers_;
};

void Win32FileSystem::writeFileDurably(const std::string& path, std::string_view bytes) {
    StoreSteps steps(*this);
    StoreOneDurably(steps, path, bytes);
}

void Win32FileSystem::writeFilesDurably(const std::vector<FileToWrite>& files) {
    StoreSteps steps(*this);
    StoreAllDurably(steps, files);
}

// The files of a batch go to their temporaries as they are written, one open at a time, each
// flushed when it ends. What it keeps is held compactly, as a batch may hold a hundred
// thousand small files: each file's folder once, and its temporary and final names in one
// arena. The folders' markers are held from the first file until the batch is stored or goes.
class Win32FileSystem::Batch final : public DurableBatch {
  public:
    explicit Batch(Win32FileSystem& files) : files_(files) {}
    ~Batch() override {
        dropOpen();
        if (steps_) {
            for (std::size_t i = 0; i < kept_.size(); ++i) steps_->remove(temporaryOf(i));
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void startFile(const std::string& path) override {
        dropOpen();
        if (!steps_) steps_.emplace(files_);
        const std::string folder = FolderPartOf(path);
        steps_->markers().hold(files_, folder);
        std::string temporary;
        HANDLE created = CreateTemporaryIn(folder, temporary);
        if (created == INVALID_HANDLE_VALUE) files_.fail(GetLastError(), path);
        open_ = std::make_unique<Handle>(created);
        openPath_ = path;
        openTemporary_ = std::move(temporary);
    }

    // The bytes come in small pieces (a parser's text runs of a few hundred bytes), so they
    // gather before they go to the file.
    void write(std::string_view bytes) override {
        if (pending_.size() + bytes.size() > kWritePiece) writePending();
        if (bytes.size() >= kWritePiece) {
            if (!WriteAll(open_->get(), bytes)) dropOpenAndFail(GetLastError());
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
        if (!FlushFileBuffers(open_->get())) dropOpenAndFail(GetLastError());
        if (!open_->close()) dropOpenAndFail(GetLastError());
        open_.reset();
        const std::string folder = FolderPartOf(openPath_);
        if (folders_.empty() || folders_[folder_] != folder) {
            auto known = std::find(folders_.begin(), folders_.end(), folder);
            if (known == folders_.end()) known = folders_.insert(folders_.end(), folder);
            folder_ = static_cast<std::uint32_t>(known - folders_.begin());
        }
        kept_.push_back({folder_, names_.size()});
        names_ += std::string_view(openTemporary_).substr(folder.size());
        names_ += '\0';
        names_ += std::string_view(openPath_).substr(folder.size());
        names_ += '\0';
        openPath_.clear();
        openTemporary_.clear();
    }

    void readKept(std::size_t file,
                  const std::function<void(std::string_view piece)>& take) override {
        files_.readFileInPieces(temporaryOf(file), take);
    }

    // Each temporary was flushed when its file ended; each is renamed into place in order,
    // and one that cannot be takes no other with it. The store is over then: its markers go.
    std::vector<NotStored> storeAll() override {
        if (!steps_) return {};
        std::vector<NotStored> notStored = MoveEachIntoPlace(
            *steps_, kept_.size(), [&](std::size_t i) { return temporaryOf(i); },
            [&](std::size_t i) { return targetOf(i); });
        kept_.clear();
        names_.clear();
        if (!open_) steps_.reset();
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
        return folders_[kept_[i].folder] + std::string(nameAt(kept_[i].names));
    }
    std::string targetOf(std::size_t i) const {
        const std::size_t temporary = kept_[i].names;
        return folders_[kept_[i].folder] +
               std::string(nameAt(temporary + nameAt(temporary).size() + 1));
    }
    void writePending() {
        if (pending_.empty()) return;
        if (!WriteAll(open_->get(), pending_)) dropOpenAndFail(GetLastError());
        pending_.clear();
    }
    void dropOpen() noexcept {
        pending_.clear();
        if (!open_) return;
        open_.reset();
        steps_->remove(openTemporary_);
    }
    [[noreturn]] void dropOpenAndFail(DWORD code) {
        const std::string path = openPath_;
        dropOpen();
        files_.fail(code, path);
    }

    static constexpr std::size_t kWritePiece = 256 * 1024;

    Win32FileSystem& files_;
    std::optional<StoreSteps> steps_;
    std::unique_ptr<Handle> open_;
    std::string pending_;
    std::string openPath_;
    std::string openTemporary_;
    std::vector<std::string> folders_;  // each ending in its separator
    std::uint32_t folder_ = 0;          // of the file kept last
    std::vector<Kept> kept_;
    std::string names_;
};

std::unique_ptr<DurableBatch> Win32FileSystem::startDurableBatch() {
    return std::make_unique<Batch>(*this);
}

std::vector<std::optional<Failure>> Win32FileSystem::writeEachFileDurably(
    const std::vector<FileToWrite>& files) {
    StoreSteps steps(*this);
    return StoreEachDurably(steps, files);
}

void Win32FileSystem::removeFile(const std::string& path) {
    const std::wstring wide = Widen(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(GetLastError(), path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ERROR_ACCESS_DENIED, path);
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        if (!SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
            fail(GetLastError(), path);
        }
    }
    if (!DeleteFileW(wide.c_str())) {
        DWORD code = GetLastError();
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), attributes);
        fail(code, path);
    }
}

void Win32FileSystem::renameFile(const std::string& from, const std::string& to) {
    if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        fail(GetLastError(), from);
}

std::optional<std::uint64_t> Win32FileSystem::fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool Win32FileSystem::exists(const std::string& path) {
    return !path.empty() && GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<DirectoryEntry> Win32FileSystem::findEntry(const std::string& path) {
    // A wildcard would make the lookup a search for a pattern.
    if (path.empty() || path.find_first_of("*?") != std::string::npos) return std::nullopt;
    WIN32_FIND_DATAW found{};
    Search search(Widen(path), found);
    if (!search.valid()) return std::nullopt;
    return DirectoryEntry{Narrow(found.cFileName), found.dwFileAttributes};
}

std::vector<DirectoryEntry> Win32FileSystem::listFolder(const std::string& folder) {
    std::wstring pattern = Widen(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    Search search(pattern, found);
    std::vector<DirectoryEntry> entries;
    if (!search.valid()) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return entries;  // an empty drive root
        fail(code, folder);
    }
    do {
        if (!IsDotEntry(found.cFileName)) {
            entries.push_back({Narrow(found.cFileName), found.dwFileAttributes});
        }
    } while (search.next(found));
    return entries;
}

// The copy goes to a temporary file beside the target and replaces it once complete and on
// disk: a copy that fails half-way (a full disk) leaves the target as it was rather than
// truncated. It keeps the source's time of last change, as the system's own copy does.
void Win32FileSystem::copyFile(const std::string& from, const std::string& to) {
    Handle source(CreateFileW(Widen(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.valid()) fail(GetLastError(), from);
    const std::string folder = FolderPartOf(to);
    StoreMarkers markers;
    markers.hold(*this, folder);
    std::string temporary;
    Handle copy(CreateTemporaryIn(folder, temporary));
    if (!copy.valid()) fail(GetLastError(), to);
    auto discard = [&](DWORD code, const std::string& named) {
        if (copy.valid()) copy.close();
        DeleteFileW(Widen(temporary).c_str());
        fail(code, named);
    };
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.get(), buffer, sizeof buffer, &read, nullptr))
            discard(GetLastError(), from);
        if (read == 0) break;
        if (!WriteAll(copy.get(), std::string_view(buffer, read))) discard(GetLastError(), to);
    }
    FILETIME changed{};
    if (GetFileTime(source.get(), nullptr, nullptr, &changed))
        SetFileTime(copy.get(), nullptr, nullptr, &changed);
    if (!FlushFileBuffers(copy.get())) discard(GetLastError(), to);
    if (!copy.close()) discard(GetLastError(), to);
    try {
        moveIntoPlace(temporary, to);
    } catch (const Failure&) {
        DeleteFileW(Widen(temporary).c_str());
        throw;
    }
}

void Win32FileSystem::createFolder(const std::string& path) {
    if (!CreateDirectoryW(Widen(path).c_str(), nullptr)) fail(GetLastError(), path);
}

void Win32FileSystem::removeFolder(const std::string& path) {
    if (!RemoveDirectoryW(Widen(path).c_str())) fail(GetLastError(), path);
}

void Win32FileSystem::clearAttributes(const std::string& path) {
    if (!SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL)) {
        fail(GetLastError(), path);
    }
}

}  // namespace trv::win32
