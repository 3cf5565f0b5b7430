#include "DurableStore.h"

#include <utility>

namespace trv {
namespace {

void RemoveFrom(DurableStoreSteps& steps, std::size_t first, std::size_t count,
                const PathOfFile& temporaryOf) {
    for (std::size_t i = first; i < count; ++i) steps.remove(temporaryOf(i));
}

}  // namespace

void MoveAllIntoPlace(DurableStoreSteps& steps, std::size_t count, const PathOfFile& temporaryOf,
                      const PathOfFile& targetOf) {
    if (count == 0) return;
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
            failure = caught;
            break;
        }
    }
    steps.flushMoves();
    if (failure) {
        RemoveFrom(steps, moved, count, temporaryOf);
        throw *failure;
    }
}

std::vector<std::optional<Failure>> MoveEachIntoPlace(DurableStoreSteps& steps, std::size_t count,
                                                      const PathOfFile& temporaryOf,
                                                      const PathOfFile& targetOf) {
    std::vector<std::optional<Failure>> failures(count);
    if (count == 0) return failures;
    if (auto failureOfFile = steps.flushTemporaries(temporaryOf(0))) {
        for (std::size_t i = 0; i < count; ++i) {
            steps.remove(temporaryOf(i));
            failures[i] = (*failureOfFile)(targetOf(i));
        }
        return failures;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string temporary = temporaryOf(i);
        try {
            steps.moveIntoPlace(temporary, targetOf(i));
        } catch (const Failure& failure) {
            steps.remove(temporary);
            failures[i] = failure;
        }
    }
    steps.flushMoves();
    return failures;
}

void StoreOneDurably(DurableStoreSteps& steps, const std::string& path, std::string_view bytes) {
    const std::string temporary = steps.writeTemporary(path, bytes);
    MoveAllIntoPlace(
        steps, 1, [&](std::size_t) { return temporary; }, [&](std::size_t) { return path; });
}

void StoreAllDurably(DurableStoreSteps& steps, const std::vector<FileToWrite>& files) {
    std::vector<std::string> temporaries;
    temporaries.reserve(files.size());
    auto moveWritten = [&] {
        MoveAllIntoPlace(
            steps, temporaries.size(), [&](std::size_t i) { return temporaries[i]; },
            [&](std::size_t i) { return files[i].path; });
    };
    for (const FileToWrite& file : files) {
        try {
            temporaries.push_back(steps.writeTemporary(file.path, file.bytes));
        } catch (const Failure&) {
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
            written.push_back(i);
        } catch (const Failure& failure) {
            failures[i] = failure;
        }
    }
    std::vector<std::optional<Failure>> notMoved = MoveEachIntoPlace(
        steps, temporaries.size(), [&](std::size_t k) { return temporaries[k]; },
        [&](std::size_t k) { return files[written[k]].path; });
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (notMoved[k]) failures[written[k]] = std::move(notMoved[k]);
    }
    return failures;
}

}  // namespace trv
