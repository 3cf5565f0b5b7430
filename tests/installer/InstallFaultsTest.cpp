// The installation's file steps run once per fallible file-system call, with that call
// failing as the system fails it (disk full, access denied). After every run each installed
// file is complete (the earlier version or the new one), the failure was reported, and no
// temporary file stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "FakePlatform.h"
#include "FaultInjection.h"
#include "InstallFiles.h"
#include "Startup.h"
#include "platform/Paths.h"
#include "shared/TemporaryFiles.h"

namespace trv::test {
using namespace trv::installer;
namespace {

// No installation here makes this many fallible calls: a loop that gets there never ends.
constexpr std::size_t kMostCalls = 400;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// A package and an earlier installation in a temporary folder, and an installer run over
// them on the real file system behind the fault decorator.
class FaultyInstallation {
  public:
    FaultyInstallation(FileFault fault, std::size_t failingCall)
        : files(fakes.files, "TRVInstall", fault, plan) {
        plan.failCall(failingCall);
        plan.arm(false);
        std::filesystem::create_directories(folder.file("pkg/Files/TRV"));
        std::filesystem::create_directories(folder.file("rx4/trv_zor"));
        folder.write("rx4/rx4.exe", "RX4");
        folder.write("pkg/TRVInstall.ini", "[TRV]\r\nDlls=a.dll\r\n");
        for (const auto& [name, bytes] : newVersions()) folder.write("pkg/" + name, bytes);
        for (const auto& [name, bytes] : oldVersions()) folder.write("rx4/trv_zor/" + name, bytes);
    }

    // The package's files, as they are to be installed.
    static std::map<std::string, std::string> newVersions() {
        return {{"zorActiveX.ocx", "control v2"},
                {"Files/TRV/Parcelon", Pattern(400000, 1)},
                {"Files/TRV/Parcelon.ini", "[APP]\r\nIISIPAddress=server\r\n"},
                {"Files/TRV/a.dll", Pattern(50000, 2)}};
    }
    // What an earlier installation left.
    static std::map<std::string, std::string> oldVersions() {
        return {{"zorActiveX.ocx", "control v1"},
                {"Parcelon", Pattern(300000, 9)},
                {"Parcelon.ini",
                 "[APP]\r\nIISIPAddress=old\r\n[SETUP]\r\nConnectionType=RAS\r\n"
                 "DUNName=TRV\r\n"}};
    }

    // Every complete state a file of the agent's folder may be in.
    static std::map<std::string, std::set<std::string>> completeStates() {
        const std::string oldSettings = oldVersions()["Parcelon.ini"];
        return {
            {"zorActiveX.ocx", {"control v1", "control v2"}},
            {"Parcelon", {oldVersions()["Parcelon"], newVersions()["Files/TRV/Parcelon"]}},
            {"a.dll", {newVersions()["Files/TRV/a.dll"]}},
            // The dealer's settings are kept, and written one key at a time.
            {"Parcelon.ini",
             {oldSettings,
              "[APP]\r\nIISIPAddress=old\r\n[SETUP]\r\nConnectionType=WWW\r\nDUNName=TRV\r\n",
              "[APP]\r\nIISIPAddress=old\r\n[SETUP]\r\nConnectionType=WWW\r\nDUNName=\r\n"}},
        };
    }

    // Starts up (no fault yet) and installs with the fault armed; the exit code.
    int install() {
        run.emplace(platform, InstallerStart{folder.file("pkg"), "TRVInstall",
                                             "/p " + folder.file("rx4"), folder.path(), ""});
        EXPECT_EQ(Startup(*run), StartupOutcome::Success);
        fakes.windows.events.clear();
        plan.arm(true);
        const int code = Installation(*run).InstallFiles();
        plan.arm(false);
        return code;
    }

    std::string reports() const {
        std::string all;
        for (const WindowEvent& box : fakes.windows.eventsOf("messagebox")) all += box.text;
        return all;
    }

    TempFolder folder;
    FakePlatform fakes;
    FaultPlan plan;
    FaultyFileSystem files;
    std::unique_ptr<ProfileService> profile = MakeProfileService(files, fakes.codec);
    Platform platform{files,       *profile,      fakes.processes, fakes.clock,  fakes.system,
                      fakes.shell, fakes.windows, fakes.codec,     fakes.secrets};
    std::optional<InstallerRun> run;
};

TEST(InstallFaults, EveryInstalledFileIsCompleteAndEveryFailureReported) {
    for (FileFault fault : {FileFault::DiskFull, FileFault::AccessDenied}) {
        for (std::size_t number = 1;; ++number) {
            SCOPED_TRACE(std::string(fault == FileFault::DiskFull ? "disk full" : "access denied") +
                         ", call " + std::to_string(number));
            FaultyInstallation installation(fault, number);
            const int code = installation.install();

            const auto states = FaultyInstallation::completeStates();
            const std::string target = installation.folder.file("rx4/trv_zor");
            for (const auto& entry : std::filesystem::directory_iterator(target)) {
                const std::string name = entry.path().filename().string();
                EXPECT_FALSE(IsTemporaryFileName(name)) << name << " stayed behind";
                if (IsTemporaryFileName(name)) continue;
                auto complete = states.find(name);
                ASSERT_NE(complete, states.end()) << "unexpected file " << name;
                EXPECT_EQ(complete->second.count(installation.folder.read("rx4/trv_zor/" + name)),
                          1u)
                    << name << " is incomplete after " << installation.plan.failedCall();
            }
            const std::string& call = installation.plan.failedCall();
            // A settings file that cannot be read reads as an empty one, as the system's own
            // profile service has it: what follows from the missing values is checked above.
            const bool settingsRead = call.starts_with("readFile ") && call.ends_with(".ini");
            if (installation.plan.hit() && !settingsRead) {
                EXPECT_EQ(code, install_exit::kFailureReported);
                // The settings service tells only that a write failed, not why: its report
                // names the file.
                const std::string settings = installation.folder.file("rx4/trv_zor/Parcelon.ini");
                const std::string expected = call == "writeFileDurably " + settings
                                                 ? "cannot write " + settings
                                                 : installation.plan.failure();
                EXPECT_NE(installation.reports().find(expected), std::string::npos)
                    << "not reported: " << installation.plan.failure() << "\nreports:\n"
                    << installation.reports();
            } else if (!installation.plan.hit()) {
                EXPECT_EQ(code, install_exit::kInstalled) << installation.reports();
                EXPECT_EQ(installation.folder.read("rx4/trv_zor/Parcelon"),
                          FaultyInstallation::newVersions()["Files/TRV/Parcelon"]);
            }
            if (::testing::Test::HasFailure()) return;  // one run's story is enough to read
            if (!installation.plan.hit()) break;
            ASSERT_LT(number, kMostCalls);
        }
    }
}

}  // namespace
}  // namespace trv::test
