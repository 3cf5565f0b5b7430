// TRVInstall: installs the agent into the dealer's RX4 folder without asking anything.

#include <string>

#include "InstallFiles.h"
#include "InstallerRun.h"
#include "Startup.h"
#include "common/ProgramMain.h"
#include "platform/Failure.h"
#include "platform/ProgramStart.h"

namespace {

constexpr const char* kUsage = R"(usage: TRVInstall [/p RX4FOLDER]
       TRVInstall --version | --help

Installs the agent from the folder Files/TRV beside this program into RX4FOLDER/trv_zor
and registers the progress-bar control, without asking anything. Without /p the RX4
folder comes from the section RX4 of TRVInstall.ini beside this program.
TRV_UI=headless opens no window and writes every window action to standard output.
Exit codes: 0 installed; 1 a failure was reported; 2 the RX4 folder does not exist.
)";

// The registration command when the installer's settings name none.
std::string DefaultRegisterCommand() {
#ifdef _WIN32
    // The system's own registration tool, silent, taken from the system folder: a program
    // named without a folder would be searched for in the package's folder first.
    const std::string systemFolder = trv::SystemProgramFolder();
    if (systemFolder.empty()) return "regsvr32 %1 /s";
    return "\"" + systemFolder + "\\regsvr32.exe\" %1 /s";
#else
    // No system-wide registration tool here: the package's settings name one.
    return "";
#endif
}

int RunInstaller(trv::ProgramPlatform& program, int argc, char** argv) {
    using namespace trv;
    using namespace trv::installer;
    InstallerRun run(program.platform(),
                     {ProgramFolder(argv[0]), program.title(), CommandArguments(argc, argv),
                      CurrentDirectory(), DefaultRegisterCommand(), CommandWords(argc, argv)});
    switch (Startup(run)) {
        case StartupOutcome::Success:
            return Installation(run).InstallFiles();
        case StartupOutcome::RX4Missing:
            return install_exit::kRX4Missing;
        case StartupOutcome::FailureReported:
            break;
    }
    return install_exit::kFailureReported;
}

}  // namespace

int main(int argc, char** argv) {
    return trv::RunProgram({"TRVInstall", kUsage, trv::installer::install_exit::kInstalled,
                            trv::installer::install_exit::kFailureReported},
                           argc, argv, [argc, argv](trv::ProgramPlatform& program) {
                               return RunInstaller(program, argc, argv);
                           });
}
