// Parcelon: the transfer agent the dealer's business program starts for one piece of work.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "win32/Win32Text.h"
#include "win32/Win32Windows.h"
#else
#include <unistd.h>

#include "qt/QtApplication.h"
#include "qt/QtWindows.h"
#endif

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "AgentRun.h"
#include "ErrorReport.h"
#include "PollingLoop.h"
#include "RunSequence.h"
#include "Unavailable.h"
#include "WebApplication.h"
#include "dialup/DialUpConnection.h"
#include "exchange/HttpServerExchange.h"
#include "headless/HeadlessShell.h"
#include "headless/HeadlessWindows.h"
#include "headless/Transcript.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"

#ifndef _WIN32
#include "rassim/RasSimulator.h"
#endif

namespace {

constexpr const char* kProgramTitle = "Parcelon";

#ifdef _WIN32

std::string programFolder(const char*) {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : trv::win32::Narrow(path.substr(0, slash));
}

// The command line as the system hands it over, without the program's name: the agent's
// grammar reads it as one string.
std::string commandArguments(int, char**) {
    std::wstring_view line = GetCommandLineW();
    bool quoted = false;
    std::size_t at = 0;
    for (; at < line.size(); ++at) {
        if (line[at] == L'"') quoted = !quoted;
        if (!quoted && (line[at] == L' ' || line[at] == L'\t')) break;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return trv::win32::Narrow(line.substr(at));
}

#else

std::string programFolder(const char* argv0) {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path = length > 0 ? path.substr(0, static_cast<std::size_t>(length)) : std::string(argv0);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The platform hands the arguments over split into words; the agent's grammar reads one
// string, so they are joined again with single blanks.
std::string commandArguments(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    return arguments;
}

#endif

// The windows of a windowed run: Win32 on Windows, Qt elsewhere.
class NativeWindows {
  public:
    explicit NativeWindows([[maybe_unused]] char* programPath)
#ifndef _WIN32
        : application_(programPath)
#endif
    {
    }
    trv::WindowToolkit& windows() {
        return windows_;
    }

  private:
#ifdef _WIN32
    trv::win32::Win32Windows windows_{kProgramTitle};
#else
    // Qt's application object comes before every window and goes after them.
    trv::qt::QtApplication application_;
    trv::qt::QtWindows windows_{kProgramTitle};
#endif
};

int runAgent(int argc, char** argv) {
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

    // Headless runs write what a person would have seen to standard output; windowed runs
    // show it on the display.
    const bool headlessMode = system->environment("TRV_UI") == "headless";
    std::optional<NativeWindows> nativeWindows;
    if (!headlessMode) nativeWindows.emplace(argv[0]);
    WindowToolkit& windows = headlessMode ? headlessWindows : nativeWindows->windows();
    Processes& processes = headlessMode ? transcribingProcesses : *childProcesses;
    Shell& shell = headlessMode ? static_cast<Shell&>(headlessShell) : *desktopShell;

    Platform platform{*files, *profile, processes, *clock, *system, shell, windows, *codec};
    AgentRun run(platform, {programFolder(argv[0]), kProgramTitle, commandArguments(argc, argv)});
    UnavailableServices unavailable(run);

    auto httpClients = MakeHttpClientFactory();
    auto xmlDocuments = MakeXmlDocumentFactory();
    auto fileDecoders = MakeFileDecoderFactory(*files);
    HttpServerExchange exchange(run, {*httpClients, *xmlDocuments, *fileDecoders});
#ifdef _WIN32
    // The Windows dial-up backend is not built yet: this part says so.
    DialUp& dialUp = unavailable;
#else
    // On Linux the dial-up service is the simulator; its files live beside the agent
    // unless TRV_RASSIM_DIR names another folder.
    auto systemMessages = MakeSystemMessages();
    rassim::RasSimulator dialUpService(
        *files, rassim::SimulatorSettings::fromEnvironment(*system,
                                                           run.location.programFolder + "/rassim"));
    DialUpConnection dialUp(run, dialUpService, *systemMessages);
#endif
    run.errors.attachDialUp(dialUp);
    WebApplication webApp(run);
    PollingLoop ackLoop(run, exchange, dialUp, webApp);

    try {
        RunSequence(run, {exchange, dialUp, ackLoop, webApp}).Main();
        int code = windows.runEventLoop();
        if (code != exit_code::kDone) return code;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return run.errors.failureReported() ? exit_code::kUploadFailed : exit_code::kDone;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The transcript's lines end in LF alone, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        return runAgent(argc, argv);
    } catch (const std::exception& failure) {
        // Only reached when the platform itself cannot be set up (no display to show
        // windows on, an unknown code page).
        std::cerr << kProgramTitle << ": " << failure.what() << '\n';
        return trv::exit_code::kFailureReported;
    }
}
