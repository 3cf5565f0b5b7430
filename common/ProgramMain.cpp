#include "common/ProgramMain.h"

#include <exception>
#include <iostream>

#include "common/ProgramInformation.h"
#include "platform/Failure.h"
#include "platform/ProgramStart.h"

namespace trv {

int RunProgram(const ProgramDescription& description, int argc, char** argv,
               const ProgramBody& body) {
    WriteStandardOutputAsBytes();
    IgnoreBrokenPipes();
    // "--version" or "--help" alone: answered before anything else is set up.
    if (auto text = InformationText(argc, argv, description.title, description.usage)) {
        ShowProgramText(description.title, *text);
        return description.doneExitCode;
    }
    try {
        ProgramPlatform program(argv[0], description.title);
        try {
            return body(program);
        } catch (const ProgramEnd& end) {
            return end.exitCode;
        }
    } catch (const std::exception& failure) {
        // Only reached when the platform itself cannot be set up (no display to show
        // windows on, an unknown code page).
        std::cerr << description.title << ": " << failure.what() << '\n';
        return description.setupFailedExitCode;
    }
}

}  // namespace trv
