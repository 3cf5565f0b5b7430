#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileSystem.h"

namespace trv {

// The steps of a durable store that differ from one system to the next. The order they go
// in, and what is done with the files when one fails, is the same everywhere and lives in
// the functions below: write the temporaries, flush them, rename them into place in order,
// make the renames durable, and remove every temporary that is not stored.
//
// One object serves one store: it may hold what the store needs for as long as it lasts
// (the folders it locks, the folders it renamed into).
class DurableStoreSteps {
  public:
    // The failure of a step that concerns every file of a store at once, told for any one of
    // them (it names that file's path).
    using FailureOfFile = std::function<Failure(const std::string& path)>;

    virtual ~DurableStoreSteps() = default;

    // Writes `bytes` to a new temporary file in the folder of `target` and returns its path.
    // A failure names `target` and leaves no temporary behind.
    virtual std::string writeTemporary(const std::string& target, std::string_view bytes) = 0;
    // Makes the written temporaries durable before the first of them is renamed (one flush for
    // all where the system can; nothing where each was flushed as it was written).
    // `anyTemporary` is one of them. Nothing when it succeeded.
    virtual std::optional<FailureOfFile> flushTemporaries(const std::string& anyTemporary) = 0;
    // Renames the temporary over its target. A failure names the file it failed on and leaves
    // the temporary where it was.
    virtual void moveIntoPlace(const std::string& temporary, const std::string& target) = 0;
    // Makes the renames done so far durable (their folders flushed where the system needs it).
    virtual void flushMoves() = 0;
    // Removes a temporary that is not to be stored; nothing is said when that fails.
    virtual void remove(const std::string& temporary) noexcept = 0;
};

// The path of the i-th of a store's temporaries, or of its target.
using PathOfFile = std::function<std::string(std::size_t)>;

// Puts `count` written temporaries in place in order, the i-th over the i-th target (a
// DurableBatch's storeAll). A temporary that cannot be put in place is removed and takes no
// other with it: the result names those, in order (a batch may hold a hundred thousand files,
// so the ones in place take no room in it).
std::vector<DurableBatch::NotStored> MoveEachIntoPlace(DurableStoreSteps& steps, std::size_t count,
                                                       const PathOfFile& temporaryOf,
                                                       const PathOfFile& targetOf);

// Stores one file: FileSystem::writeFileDurably.
void StoreOneDurably(DurableStoreSteps& steps, const std::string& path, std::string_view bytes);

// Stores the files in order: FileSystem::writeFilesDurably. When a file cannot be written,
// the files before it are put in place all the same before its failure is thrown: what was
// stored stays stored.
void StoreAllDurably(DurableStoreSteps& steps, const std::vector<FileToWrite>& files);

// Stores the files in order and goes on past one that cannot be written or put in place:
// FileSystem::writeEachFileDurably.
std::vector<std::optional<Failure>> StoreEachDurably(DurableStoreSteps& steps,
                                                     const std::vector<FileToWrite>& files);

}  // namespace trv
