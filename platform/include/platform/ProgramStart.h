#pragma once

// What a program learns about itself when it starts, and the windows it shows: the
// system's own way, so the programs' `main`s need no code per system.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowToolkit.h"

namespace trv {

// The folder the running program's file is in, as the system names it, without a trailing
// separator. Where the system cannot tell, the folder of `argv0` (which may be relative, or
// "." for a bare name) stands in for it.
std::string ProgramFolder(const char* argv0);

// The command line without the program's own name, as one string: the programs' grammars
// read switches from one line. Where the system hands the arguments over split into words,
// they are joined again with single blanks.
std::string CommandArguments(int argc, char** argv);

// The words the calling program passed, without the program's own name, where the system
// hands a program its arguments as words; nothing where it hands over one string (Windows),
// whose blanks are as typed.
std::optional<std::vector<std::string>> CommandWords(int argc, char** argv);

// A stretch of the command line: `length` bytes from byte `offset` of word `word` (counted
// from 0 after the program's name) where the system hands over words; where it hands over one
// string, `offset` counts bytes of the arguments string as CommandArguments returns it and
// `word` is not used.
struct CommandTextSpot {
    std::size_t word = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Overwrites the stretch with '*' in the command line the system shows other processes for
// this one (ps, /proc/PID/cmdline, the process list), one for each byte on Linux and one for
// each UTF-16 unit on Windows, so a secret passed on the command line stays visible only
// until the program has read it. The strings the program already took from the command line
// keep their values. A stretch outside the command line is left alone.
void HideCommandText(int argc, char** argv, const CommandTextSpot& spot);

// The current directory when the program started ("" when it cannot be read).
std::string CurrentDirectory();

// The folder of the system's own programs, without a trailing separator: the system folder
// on Windows, where a program named without a folder would otherwise be searched for first
// in the folder of the program that starts it. Empty where there is no such folder.
std::string SystemProgramFolder();

// Makes standard output pass its bytes as written, so that the transcript's lines end in LF
// alone on every system (Windows would otherwise write CR LF for each LF).
void WriteStandardOutputAsBytes();

// Writes all the bytes to standard output, unbuffered; false when it cannot (a pipe whose
// reader is gone, no standard output). It may block for as long as a pipe stays full.
bool WriteToStandardOutput(std::string_view bytes);

// Makes a write to a pipe whose reader is gone fail with an error instead of ending the
// program (SIGPIPE); the programs it starts get the system's default back.
void IgnoreBrokenPipes();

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
std::unique_ptr<NativeWindowSession> OpenNativeUi(char* programPath,
                                                  const std::string& failureSource);

}  // namespace trv
