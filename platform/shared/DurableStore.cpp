/*
 * Stores files by writing each to a temporary, flushing the temporaries, renaming them over their
 * targets and flushing the renames, with the system's part left to the DurableStoreSteps passed
 * in. Two routines do the renaming: one stops at the first failure and throws it, the other goes
 * on and returns a list of failures. The store functions write the temporaries and hand over
 * callbacks that map an index to a temporary and to its target, so the two must agree on every
 * index.
 */
#include "DurableStore.h"

#include <utility>

namespace trv {
namespace {

void RemoveFrom(DurableStoreSteps& steps, std::size_t first, std::size_t count,
                const PathOfFile& temporaryOf) {
    for (std::size_t i = first; i < count; ++i) steps.remove(temporaryOf(i));
}

// As MoveEachIntoPlace, but when one cannot be put in place, the ones before it stay in place,
// it and the rest are removed, and its failure is thrown.
void MoveAllIntoPlace(DurableStoreSteps& steps, std::size_t count, const PathOfFile& temporaryOf,
                      const PathOfFile& targetOf) {
    if (count == 0) return;
    // Nothing has been renamed yet, so when this flush fails every temporary goes and no target
    // has been touched. The failure thrown names the first target.
    if (auto failureOfFile = steps.flushTemporaries(temporaryOf(0))) {
        RemoveFrom(steps, 0, count, temporaryOf);
        const Failure failure = (*failureOfFile)(targetOf(0));
        throw failure;
    }
    std::size_t moved = 0;
    std::optional<Failure> failure;
    for (; moved < count; ++moved) {
        try {
            steps.moveIntoPlace(temporaryOf(moved), targetOf(moved));
        } catch (const Failure& caught) {
            // Held back rather than thrown at once, because the renames already done must still be
            // flushed and the leftover temporaries removed.
            failure = caught;
            break;
        }
    }
    steps.flushMoves();
    if (failure) {
        // `moved` is the index of the file that failed: with five files and a failure at index 2,
        // files 0 and 1 stay in place and temporaries 2, 3 and 4 are removed.
        RemoveFrom(steps, moved, count, temporaryOf);
        throw *failure;
    }
}

}  // namespace

std::vector<DurableBatch::NotStored> MoveEachIntoPlace(DurableStoreSteps& steps, std::size_t count,
                                                       const PathOfFile& temporaryOf,
                                                       const PathOfFile& targetOf) {
    std::vector<DurableBatch::NotStored> notStored;
    if (count == 0) return notStored;
    if (auto failureOfFile = steps.flushTemporaries(temporaryOf(0))) {
        // A failed flush concerns the whole batch, so each file is reported, with a failure made
        // for its own target.
        for (std::size_t i = 0; i < count; ++i) {
            steps.remove(temporaryOf(i));
            notStored.push_back({i, (*failureOfFile)(targetOf(i))});
        }
        return notStored;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string temporary = temporaryOf(i);
        try {
            steps.moveIntoPlace(temporary, targetOf(i));
        } catch (const Failure& failure) {
            steps.remove(temporary);
            notStored.push_back({i, failure});
        }
    }
    steps.flushMoves();
    return notStored;
}

void StoreOneDurably(DurableStoreSteps& steps, const std::string& path, std::string_view bytes) {
    const std::string temporary = steps.writeTemporary(path, bytes);
    MoveAllIntoPlace(
        steps, 1, [&](std::size_t) { return temporary; }, [&](std::size_t) { return path; });
}

void StoreAllDurably(DurableStoreSteps& steps, const std::vector<FileToWrite>& files) {
    std::vector<std::string> temporaries;
    temporaries.reserve(files.size());
    // Reads the number of temporaries when it is called, so it also serves a list cut short. Index
    // i means the same file in both lists because writing stops at the first failure.
    auto moveWritten = [&] {
        MoveAllIntoPlace(
            steps, temporaries.size(), [&](std::size_t i) { return temporaries[i]; },
            [&](std::size_t i) { return files[i].path; });
    };
    for (const FileToWrite& file : files) {
        try {
            temporaries.push_back(steps.writeTemporary(file.path, file.bytes));
        } catch (const Failure&) {
            // Should a rename fail in here, that failure leaves the function in place of the one
            // from the write.
            moveWritten();
            throw;
        }
    }
    moveWritten();
}

std::vector<std::optional<Failure>> StoreEachDurably(DurableStoreSteps& steps,
                                                     const std::vector<FileToWrite>& files) {
    std::vector<std::optional<Failure>> failures(files.size());
    std::vector<std::size_t> written;  // the file of each temporary
    std::vector<std::string> temporaries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            temporaries.push_back(steps.writeTemporary(files[i].path, files[i].bytes));
            // Reached only when the write succeeded, which keeps `written` and `temporaries` the
            // same length. If file 1 of three fails, `written` is {0, 2}, and temporary 1 belongs
            // to file 2.
            written.push_back(i);
        } catch (const Failure& failure) {
            failures[i] = failure;
        }
    }
    std::vector<DurableBatch::NotStored> notMoved = MoveEachIntoPlace(
        steps, temporaries.size(), [&](std::size_t k) { return temporaries[k]; },
        [&](std::size_t k) { return files[written[k]].path; });
    for (DurableBatch::NotStored& one : notMoved) failures[written[one.file]] = std::move(one.why);
    return failures;
}

}  // namespace trv
