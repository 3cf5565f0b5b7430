// TRVInstall: installs the agent into the dealer's RX4 folder without asking anything.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "InstallFiles.h"
#include "InstallerRun.h"
#include "Startup.h"
#include "platform/Failure.h"
#include "platform/ProgramStart.h"
#include "program/ProgramPlatform.h"

namespace {

constexpr const char* kProgramTitle = "TRVInstall";

#ifdef _WIN32
// The platform's own registration tool, silent.
constexpr const char* kDefaultRegisterCommand = "regsvr32 %1 /s";
#else
// No system-wide registration tool here: the package's settings name one.
constexpr const char* kDefaultRegisterCommand = "";
#endif

int runInstaller(int argc, char** argv) {
    using namespace trv;
    ProgramPlatform program(argv[0], kProgramTitle, std::cout);
    Platform& platform = program.platform();
    std::error_code noCurrentDirectory;
    InstallerRun run(platform, {ProgramFolder(argv[0]), kProgramTitle, CommandArguments(argc, argv),
                                std::filesystem::current_path(noCurrentDirectory).string(),
                                kDefaultRegisterCommand});
    try {
        switch (Startup(run)) {
            case StartupOutcome::Success:
                return Installation(run).InstallFiles();
            case StartupOutcome::RX4Missing:
                return install_exit::kRX4Missing;
            case StartupOutcome::FailureReported:
                break;
        }
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return install_exit::kFailureReported;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return runInstaller(argc, argv);
    } catch (const std::exception& failure) {
        // Only reached when the platform itself cannot be set up (no display to show
        // windows on).
        std::cerr << kProgramTitle << ": " << failure.what() << '\n';
        return trv::install_exit::kFailureReported;
    }
}
