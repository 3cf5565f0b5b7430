// TRVInstall: installs the agent into the dealer's RX4 folder without asking anything.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "InstallFiles.h"
#include "InstallerRun.h"
#include "Startup.h"
#include "headless/HeadlessShell.h"
#include "headless/HeadlessWindows.h"
#include "headless/Transcript.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "platform/ProgramStart.h"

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
    auto system = MakeSystemInfo();
    auto codec = MakeTextCodec();
    auto files = MakeFileSystem(kProgramTitle);
    auto profile = MakeProfileService(*files, *codec);
    auto clock = MakeClock();
    auto childProcesses = MakeProcesses(kProgramTitle);
    auto desktopShell = MakeShell(*childProcesses, *system, kProgramTitle);

    headless::Transcript transcript(std::cout);
    headless::HeadlessWindows headlessWindows(transcript, kProgramTitle);
    headless::TranscribingProcesses transcribingProcesses(*childProcesses, transcript);
    headless::HeadlessShell headlessShell(*desktopShell, transcript);

    // Headless runs write what a person would have seen to standard output.
    const bool headlessMode = system->environment("TRV_UI") == "headless";
    std::unique_ptr<NativeWindowSession> nativeWindows;
    if (!headlessMode) nativeWindows = OpenNativeWindows(argv[0], kProgramTitle);
    WindowToolkit& windows = headlessMode ? headlessWindows : nativeWindows->windows();
    Processes& processes = headlessMode ? transcribingProcesses : *childProcesses;
    Shell& shell = headlessMode ? static_cast<Shell&>(headlessShell) : *desktopShell;

    Platform platform{*files, *profile, processes, *clock, *system, shell, windows, *codec};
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
