#pragma once

// The frame every program's `main` shares: the answers to --version and --help, the
// platform set up once, the end of the program unwound to here, and a platform that cannot
// be set up told on standard error.

#include <functional>
#include <string>

#include "program/ProgramPlatform.h"

namespace trv {

// What a program's `main` says about the program.
struct ProgramDescription {
    // Names the program's files, titles its messages, and is the source of the failures
    // its platform raises.
    std::string title;
    std::string usage;        // the answer to --help
    int doneExitCode;         // after --version or --help
    int setupFailedExitCode;  // when the platform cannot be set up
};

// The program's run on its platform; returns the exit code. A ProgramEnd that leaves it
// ends the program with that code.
using ProgramBody = std::function<int(ProgramPlatform& program)>;

// The whole of a program's `main`.
int RunProgram(const ProgramDescription& description, int argc, char** argv,
               const ProgramBody& body);

}  // namespace trv
