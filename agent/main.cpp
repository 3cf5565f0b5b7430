// Parcelon: the transfer agent the dealer's business program starts for one piece of work.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "AgentRun.h"
#include "ErrorReport.h"
#include "PollingLoop.h"
#include "RunSequence.h"
#include "Unavailable.h"
#include "WebApplication.h"
#include "dialup/DialUpConnection.h"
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
#include "posix/PosixSystemMessages.h"
#include "qt/QtApplication.h"
#include "qt/QtWindows.h"
#include "rassim/RasSimulator.h"

namespace {

constexpr const char* kProgramTitle = "Parcelon";

std::string programFolder(const char* argv0) {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path = length > 0 ? path.substr(0, static_cast<std::size_t>(length)) : std::string(argv0);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The platform hands the arguments over split into words; the agent's grammar reads one
// string, so they are joined again with single blanks.
std::string joinArguments(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    return arguments;
}

int runAgent(int argc, char** argv) {
    using namespace trv;
    posix::PosixSystemInfo system;
    posix::IconvCodec codec;
    posix::PosixFileSystem files(kProgramTitle);
    posix::IniProfileService profile(files, codec);
    posix::PosixClock clock;
    posix::PosixProcesses childProcesses(kProgramTitle);
    posix::PosixShell desktopShell(childProcesses, system, kProgramTitle);

    // Headless runs write what a person would have seen to standard output; windowed runs
    // show it on the display.
    const bool headlessMode = system.environment("TRV_UI") == "headless";
    headless::Transcript transcript(std::cout);
    headless::HeadlessWindows headlessWindows(transcript, kProgramTitle);
    headless::TranscribingProcesses transcribingProcesses(childProcesses, transcript);
    headless::HeadlessShell headlessShell(desktopShell, transcript);
    std::optional<qt::QtApplication> application;
    std::optional<qt::QtWindows> qtWindows;
    if (!headlessMode) {
        application.emplace(argv[0]);
        qtWindows.emplace(kProgramTitle);
    }
    WindowToolkit& windows = headlessMode ? static_cast<WindowToolkit&>(headlessWindows)
                                          : static_cast<WindowToolkit&>(*qtWindows);
    Processes& processes = headlessMode ? static_cast<Processes&>(transcribingProcesses)
                                        : static_cast<Processes&>(childProcesses);
    Shell& shell =
        headlessMode ? static_cast<Shell&>(headlessShell) : static_cast<Shell&>(desktopShell);

    Platform platform{files, profile, processes, clock, system, shell, windows, codec};
    const std::string folder = programFolder(argv[0]);
    AgentRun run(platform, {folder, kProgramTitle, joinArguments(argc, argv)});
    UnavailableServices unavailable(run);

    // On Linux the dial-up service is the simulator; its files live beside the agent
    // unless TRV_RASSIM_DIR names another folder.
    posix::PosixSystemMessages systemMessages;
    rassim::RasSimulator dialUpService(
        files, rassim::SimulatorSettings::fromEnvironment(system, folder + "/rassim"));
    DialUpConnection dialUp(run, dialUpService, systemMessages);
    run.errors.attachDialUp(dialUp);
    WebApplication webApp(run);
    PollingLoop ackLoop(run, unavailable, dialUp, webApp);

    try {
        RunSequence(run, {unavailable, dialUp, ackLoop, webApp}).Main();
        int code = windows.runEventLoop();
        if (code != exit_code::kDone) return code;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return run.errors.failureReported() ? exit_code::kUploadFailed : exit_code::kDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return runAgent(argc, argv);
    } catch (const std::exception& failure) {
        // Only reached when the platform itself cannot be set up (an unknown code page).
        std::cerr << kProgramTitle << ": " << failure.what() << '\n';
        return trv::exit_code::kFailureReported;
    }
}
