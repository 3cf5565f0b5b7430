// TRVInstall: installs the agent into the dealer's RX4 folder without asking anything.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "InstallFiles.h"
#include "InstallerRun.h"
#include "Startup.h"
#include "headless/HeadlessShell.h"
#include "headless/HeadlessWindows.h"
#include "headless/Transcript.h"
#include "platform/Failure.h"
#include "posix/IconvCodec.h"
#include "posix/IniProfileService.h"
#include "posix/PosixClock.h"
#include "posix/PosixFileSystem.h"
#include "posix/PosixProcesses.h"
#include "posix/PosixShell.h"
#include "posix/PosixSystemInfo.h"

namespace {

constexpr const char* kProgramTitle = "TRVInstall";

#ifdef _WIN32
// The platform's own registration tool, silent.
constexpr const char* kDefaultRegisterCommand = "regsvr32 %1 /s";
#else
// No system-wide registration tool here: the package's settings name one.
constexpr const char* kDefaultRegisterCommand = "";
#endif

std::string programFolder(const char* argv0) {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path = length > 0 ? path.substr(0, static_cast<std::size_t>(length)) : std::string(argv0);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The arguments come split into words; the installer reads one line, so they are joined
// again with single blanks.
std::string joinArguments(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    return arguments;
}

int runInstaller(int argc, char** argv) {
    using namespace trv;
    posix::PosixSystemInfo system;
    posix::IconvCodec codec;
    posix::PosixFileSystem files(kProgramTitle);
    posix::IniProfileService profile(files, codec);
    posix::PosixClock clock;
    posix::PosixProcesses childProcesses(kProgramTitle);
    posix::PosixShell desktopShell(childProcesses, system, kProgramTitle);

    const bool headlessMode = system.environment("TRV_UI") == "headless";
    if (!headlessMode) {
        std::cerr << "This build has no window toolkit yet; running headless.\n";
    }
    headless::Transcript transcript(std::cout);
    headless::HeadlessWindows windows(transcript, kProgramTitle);
    headless::TranscribingProcesses processes(childProcesses, transcript);
    headless::HeadlessShell shell(desktopShell, transcript);

    Platform platform{files, profile, processes, clock, system, shell, windows, codec};
    std::error_code noCurrentDirectory;
    InstallerRun run(platform, {programFolder(argv[0]), kProgramTitle, joinArguments(argc, argv),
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
        // Only reached when the platform itself cannot be set up.
        std::cerr << kProgramTitle << ": " << failure.what() << '\n';
        return trv::install_exit::kFailureReported;
    }
}
