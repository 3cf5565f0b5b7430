#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"

namespace trv::posix {

// The desktop shell on Linux. The program for a document is the one the desktop names:
// the default application of the document's type (asked of xdg-mime) and the command of
// its desktop entry; the BROWSER variable stands in when the desktop names none. Programs
// are started with an argument vector, never through a command interpreter.
class PosixShell final : public Shell {
  public:
    PosixShell(Processes& processes, const SystemInfo& system, std::string failureSource,
               std::string mimeQueryProgram = "xdg-mime")
        : processes_(processes),
          system_(system),
          source_(std::move(failureSource)),
          mimeQuery_(std::move(mimeQueryProgram)) {}

    // Code 2 when the document does not exist, 31 when no program is known for it, above
    // 32 with the program's full path when one is.
    ExecutableLookup findExecutable(const std::string& documentPath) override;
    // Starts `program` (as found above, with the rest of its desktop command) with
    // `argument`; a failed start goes unnoticed, as the shell's callers expect.
    void open(const std::string& program, const std::string& argument) override;
    // Starts the default web browser with `url`; a failure when there is none.
    void openWithBrowserAutomation(const std::string& url) override;

  private:
    using Command = std::vector<std::string>;

    std::optional<Command> commandForType(const std::string& mimeType);
    std::optional<Command> desktopCommand(const std::string& mimeType);
    std::optional<Command> browserVariableCommand();
    std::optional<std::string> findDesktopFile(const std::string& desktopId) const;
    std::optional<std::string> resolveProgram(const std::string& program) const;
    std::string mimeTypeOf(const std::string& documentPath) const;
    ExecutableLookup remember(Command command);

    Processes& processes_;
    const SystemInfo& system_;
    std::string source_;
    std::string mimeQuery_;
    // The whole command of each program a lookup returned, so that opening with it passes
    // the options its desktop entry asks for.
    std::map<std::string, Command> commands_;
};

}  // namespace trv::posix
