#include "shared/DurableStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trv::test {
namespace {

// Steps that record what the store asks of them, fail where the case says, and keep track of
// the temporaries that exist: "~A" is the temporary written for "A".
class RecordedSteps final : public DurableStoreSteps {
  public:
    std::string failWrite;  // the target whose temporary cannot be written
    bool failFlush = false;
    std::string failMove;  // the target that cannot be replaced

    std::vector<std::string> journal;
    std::set<std::string> temporaries;  // written, neither moved nor removed

    std::string writeTemporary(const std::string& target, std::string_view) override {
        if (target == failWrite) {
            journal.push_back("write " + target + " fails");
            throw Failure(error::kDiskFull, "test", "cannot write " + target);
        }
        journal.push_back("write " + target);
        temporaries.insert("~" + target);
        return "~" + target;
    }
    std::optional<FailureOfFile> flushTemporaries(const std::string& anyTemporary) override {
        EXPECT_EQ(temporaries.count(anyTemporary), 1u) << anyTemporary << " is not waiting";
        if (!failFlush) {
            journal.push_back("flush");
            return std::nullopt;
        }
        journal.push_back("flush fails");
        return [](const std::string& path) {
            return Failure(error::kPathFileAccessError, "test", "cannot flush " + path);
        };
    }
    void moveIntoPlace(const std::string& temporary, const std::string& target) override {
        EXPECT_EQ(temporary, "~" + target);
        if (target == failMove) {
            journal.push_back("move " + target + " fails");
            throw Failure(error::kPermissionDenied, "test", "cannot replace " + target);
        }
        journal.push_back("move " + target);
        temporaries.erase(temporary);
    }
    void flushMoves() override { journal.push_back("flush moves"); }
    void remove(const std::string& temporary) noexcept override {
        journal.push_back("remove " + temporary);
        temporaries.erase(temporary);
    }
};

const std::vector<FileToWrite> kThreeFiles = {{"A", "a"}, {"B", "b"}, {"C", "c"}};

struct FailureCase {
    const char* name;
    std::string failWrite;
    bool failFlush;
    std::string failMove;
    std::vector<std::string> journal;
    std::string thrown;  // the description of the failure thrown; "" for none
};

template <typename Case>
void Arrange(RecordedSteps& steps, const Case& row) {
    steps.failWrite = row.failWrite;
    steps.failFlush = row.failFlush;
    steps.failMove = row.failMove;
}

// All the files, or those before the first that fails: the temporaries are written first and
// flushed once, then renamed in order; a failure keeps what was put in place before it and
// drops the rest. No temporary outlives the store.
TEST(DurableStore, StoresAllInOrderAndKeepsWhatWasStoredBeforeAFailure) {
    const std::vector<FailureCase> cases = {
        {"every file stored",
         "",
         false,
         "",
         {"write A", "write B", "write C", "flush", "move A", "move B", "move C", "flush moves"},
         ""},
        {"a temporary that cannot be written",
         "B",
         false,
         "",
         {"write A", "write B fails", "flush", "move A", "flush moves"},
         "cannot write B"},
        {"the first temporary that cannot be written",
         "A",
         false,
         "",
         {"write A fails"},
         "cannot write A"},
        {"the temporaries cannot be flushed",
         "",
         true,
         "",
         {"write A", "write B", "write C", "flush fails", "remove ~A", "remove ~B", "remove ~C"},
         "cannot flush A"},
        {"a file that cannot be replaced",
         "",
         false,
         "B",
         {"write A", "write B", "write C", "flush", "move A", "move B fails", "flush moves",
          "remove ~B", "remove ~C"},
         "cannot replace B"},
        {"a write fails and a file before it cannot be replaced",
         "C",
         false,
         "A",
         {"write A", "write B", "write C fails", "flush", "move A fails", "flush moves",
          "remove ~A", "remove ~B"},
         "cannot replace A"},
    };
    for (const FailureCase& row : cases) {
        RecordedSteps steps;
        Arrange(steps, row);
        std::string thrown;
        try {
            StoreAllDurably(steps, kThreeFiles);
        } catch (const Failure& failure) {
            thrown = failure.description();
        }
        EXPECT_EQ(steps.journal, row.journal) << row.name;
        EXPECT_EQ(thrown, row.thrown) << row.name;
        EXPECT_TRUE(steps.temporaries.empty()) << row.name << ": a temporary stays";
    }
}

// File by file: a file that cannot be written or put in place is dropped alone, and its
// failure is told in its place; a flush that fails stores none and names each file.
TEST(DurableStore, StoresEachFileThatCanBeAndTellsEachFailure) {
    struct EachCase {
        const char* name;
        std::string failWrite;
        bool failFlush;
        std::string failMove;
        std::vector<std::string> journal;
        std::vector<std::string> failures;  // per file; "" for a file in place
    };
    const std::vector<EachCase> cases = {
        {"every file stored",
         "",
         false,
         "",
         {"write A", "write B", "write C", "flush", "move A", "move B", "move C", "flush moves"},
         {"", "", ""}},
        {"a temporary that cannot be written",
         "B",
         false,
         "",
         {"write A", "write B fails", "write C", "flush", "move A", "move C", "flush moves"},
         {"", "cannot write B", ""}},
        {"the temporaries cannot be flushed",
         "",
         true,
         "",
         {"write A", "write B", "write C", "flush fails", "remove ~A", "remove ~B", "remove ~C"},
         {"cannot flush A", "cannot flush B", "cannot flush C"}},
        {"a file that cannot be replaced",
         "",
         false,
         "B",
         {"write A", "write B", "write C", "flush", "move A", "move B fails", "remove ~B", "move C",
          "flush moves"},
         {"", "cannot replace B", ""}},
        {"one cannot be written, another cannot be replaced",
         "A",
         false,
         "C",
         {"write A fails", "write B", "write C", "flush", "move B", "move C fails", "remove ~C",
          "flush moves"},
         {"cannot write A", "", "cannot replace C"}},
    };
    for (const EachCase& row : cases) {
        RecordedSteps steps;
        Arrange(steps, row);
        const std::vector<std::optional<Failure>> failures = StoreEachDurably(steps, kThreeFiles);
        std::vector<std::string> told;
        for (const auto& failure : failures) told.push_back(failure ? failure->description() : "");
        EXPECT_EQ(steps.journal, row.journal) << row.name;
        EXPECT_EQ(told, row.failures) << row.name;
        EXPECT_TRUE(steps.temporaries.empty()) << row.name << ": a temporary stays";
    }
}

TEST(DurableStore, StoresOneFileAsABatchOfOne) {
    const std::vector<FailureCase> cases = {
        {"stored", "", false, "", {"write A", "flush", "move A", "flush moves"}, ""},
        {"cannot be written", "A", false, "", {"write A fails"}, "cannot write A"},
        {"cannot be flushed",
         "",
         true,
         "",
         {"write A", "flush fails", "remove ~A"},
         "cannot flush A"},
        {"cannot be replaced",
         "",
         false,
         "A",
         {"write A", "flush", "move A fails", "flush moves", "remove ~A"},
         "cannot replace A"},
    };
    for (const FailureCase& row : cases) {
        RecordedSteps steps;
        Arrange(steps, row);
        std::string thrown;
        try {
            StoreOneDurably(steps, "A", "a");
        } catch (const Failure& failure) {
            thrown = failure.description();
        }
        EXPECT_EQ(steps.journal, row.journal) << row.name;
        EXPECT_EQ(thrown, row.thrown) << row.name;
        EXPECT_TRUE(steps.temporaries.empty()) << row.name << ": a temporary stays";
    }
}

// Nothing to store asks nothing of the system, not even a flush.
TEST(DurableStore, AnEmptyStoreAsksNothing) {
    RecordedSteps steps;
    StoreAllDurably(steps, {});
    EXPECT_TRUE(StoreEachDurably(steps, {}).empty());
    EXPECT_TRUE(steps.journal.empty());
}

}  // namespace
}  // namespace trv::test
