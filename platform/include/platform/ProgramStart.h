#pragma once

// What a program learns about itself when it starts, and the windows it shows: the
// system's own way, so the programs' `main`s need no code per system.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowToolkit.h"

namespace trv {

// The folder the running program's file is in, without a trailing separator.
std::string ProgramFolder(const char* argv0);

// The command line without the program's own name, as one string: the programs' grammars
// read switches from one line. Where the system hands the arguments over split into words,
// they are joined again with single blanks.
std::string CommandArguments(int argc, char** argv);

// The words the calling program passed, without the program's own name, where the system
// hands a program its arguments as words; nothing where it hands over one string (Windows),
// whose blanks are as typed.
std::optional<std::vector<std::string>> CommandWords(int argc, char** argv);

// The current directory when the program started ("" when it cannot be read).
std::string CurrentDirectory();

// The folder of the system's own programs, without a trailing separator: the system folder
// on Windows, where a program named without a folder would otherwise be searched for first
// in the folder of the program that starts it. Empty where there is no such folder.
std::string SystemProgramFolder();

// Shows a program's answer to --version or --help: written to standard output where the
// program has one (a terminal, a file or a pipe); on Windows, where a program started from
// a desktop has none, shown in a message box titled `title` instead.
void ShowProgramText(const std::string& title, const std::string& text);

// The windows of a windowed run, with whatever the toolkit needs around them for as long
// as they live.
class NativeWindowSession {
  public:
    virtual ~NativeWindowSession() = default;
    virtual WindowToolkit& windows() = 0;
};

// Opens the toolkit (Win32 on Windows, Qt elsewhere). Throws std::runtime_error when there
// is no display to show windows on. `failureSource` is the source of the failures the
// windows raise (the program's title).
std::unique_ptr<NativeWindowSession> OpenNativeWindows(char* programPath,
                                                       const std::string& failureSource);

}  // namespace trv
