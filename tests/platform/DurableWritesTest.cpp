#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

namespace trv::test {
namespace {

std::size_t EntriesIn(const TempFolder& folder) {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()));
}

TEST(DurableWrites, WriteEveryFileInOrderAndLeaveNoTemporaryFile) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    files->writeFilesDurably({{folder.file("A.ACK"), "first"},
                              {folder.file("B.ACK"), std::string("b\0\xFC", 3)},
                              {folder.file("A.ACK"), "second"}});
    EXPECT_EQ(folder.read("A.ACK"), "second");
    EXPECT_EQ(folder.read("B.ACK"), std::string("b\0\xFC", 3));
    EXPECT_EQ(EntriesIn(folder), 2u);
    files->writeFilesDurably({});
}

TEST(DurableWrites, AFileThatCannotBeWrittenLeavesEveryPathAsItWas) {
    TempFolder folder;
    folder.write("A.ACK", "old");
    auto files = MakeFileSystem("Parcelon");
    EXPECT_THROW(files->writeFilesDurably(
                     {{folder.file("A.ACK"), "new"}, {folder.file("missing/B.ACK"), "b"}}),
                 Failure);
    EXPECT_EQ(folder.read("A.ACK"), "old");
    EXPECT_EQ(EntriesIn(folder), 1u);
}

}  // namespace
}  // namespace trv::test
