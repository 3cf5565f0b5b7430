// The installer's copies with a program larger than the disk takes: the earlier version stays
// complete under its name, nothing else is left beside it, and the failure is reported.

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>

#include "FileSizeLimit.h"
#include "InstallFiles.h"
#include "InstallerFixture.h"
#include "Startup.h"
#include "shared/TemporaryFiles.h"

namespace trv::test {
namespace {

// This test program: a file larger than the limit that needs no writing.
std::filesystem::path OwnProgram() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

TEST(InstallerCopiesOverTheLimit, LeaveTheEarlierVersionComplete) {
    ExpectFileSizeLimit();
    InstallerFixture installer;
    installer.writeSettings("[TRV]\r\n");
    const std::filesystem::path program = OwnProgram();
    ASSERT_GT(std::filesystem::file_size(program), kFileSizeLimit);
    // Linked, not copied: the limit allows no copy of it.
    std::filesystem::create_hard_link(program, installer.folder.file("pkg/Files/TRV/Parcelon"));
    std::filesystem::create_directories(installer.targetDir());
    const std::string earlier = Pattern(kFileSizeLimit / 2, 9);
    installer.folder.write("rx4/trv_zor/Parcelon", earlier);

    InstallerRun run = installer.makeRun("/p " + installer.rx4Dir());
    ASSERT_EQ(Startup(run), StartupOutcome::Success);
    EXPECT_EQ(Installation(run).InstallFiles(), install_exit::kFailureReported);

    EXPECT_TRUE(installer.folder.read("rx4/trv_zor/Parcelon") == earlier)
        << "the program holds " << installer.folder.read("rx4/trv_zor/Parcelon").size() << " bytes";
    for (const auto& entry : std::filesystem::directory_iterator(installer.targetDir())) {
        EXPECT_FALSE(IsTemporaryFileName(entry.path().filename().string())) << entry.path();
    }
    const auto boxes = installer.fake.windows.eventsOf("messagebox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(installer.targetDir() + "Parcelon"), std::string::npos)
        << boxes.back().text;
}

}  // namespace
}  // namespace trv::test
