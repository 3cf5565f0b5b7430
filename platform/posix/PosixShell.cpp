#include "PosixShell.h"

#include <unistd.h>

#include <filesystem>

#include "CommandOutput.h"
#include "DesktopEntry.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::posix {
namespace {

// The shell's result codes: above 32 a program was found.
constexpr std::int32_t kFound = 42;
constexpr std::int32_t kDocumentNotFound = 2;
constexpr std::int32_t kNoAssociation = 31;

constexpr std::chrono::seconds kLongestQuery{5};

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::vector<std::string> SplitColons(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto colon = text.find(':', from);
        parts.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) return parts;
        from = colon + 1;
    }
}

bool IsExecutableFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ExecutableLookup PosixShell::findExecutable(const std::string& documentPath) {
    std::error_code ignored;
    if (!std::filesystem::exists(documentPath, ignored)) return {kDocumentNotFound, ""};
    auto command = commandForType(mimeTypeOf(documentPath));
    if (!command) return {kNoAssociation, ""};
    return remember(std::move(*command));
}

void PosixShell::open(const std::string& program, const std::string& argument) {
    auto known = commands_.find(program);
    Command command = known != commands_.end() ? ExpandEntryCommand(known->second, argument)
                                               : Command{program, argument};
    try {
        processes_.start(command, WindowStyle::Normal, false);
    } catch (const Failure&) {
        // The shell's open is not checked by its callers: a failed start goes unnoticed.
    }
}

void PosixShell::openWithBrowserAutomation(const std::string& url) {
    auto command = commandForType("text/html");
    if (!command) {
        throw Failure(error::kCannotCreateObject, source_,
                      "ActiveX component can't create object: no web browser is set up");
    }
    processes_.start(ExpandEntryCommand(*command, url), WindowStyle::Normal, false);
}

std::optional<PosixShell::Command> PosixShell::commandForType(const std::string& mimeType) {
    if (auto command = desktopCommand(mimeType)) return command;
    // The variable names programs for web pages only.
    if (mimeType == "text/html" || mimeType == "application/xhtml+xml") {
        return browserVariableCommand();
    }
    return std::nullopt;
}

std::optional<PosixShell::Command> PosixShell::desktopCommand(const std::string& mimeType) {
    if (mimeType.empty()) return std::nullopt;
    auto answer = ReadCommandOutput({mimeQuery_, "query", "default", mimeType}, kLongestQuery);
    if (!answer) return std::nullopt;
    // Some desktops answer with a list; the first entry is the default.
    std::string desktopId = FirstLine(*answer);
    desktopId = desktopId.substr(0, desktopId.find(';'));
    if (desktopId.empty()) return std::nullopt;
    auto file = findDesktopFile(desktopId);
    if (!file) return std::nullopt;
    auto command = ReadDesktopEntryCommand(*file);
    if (!command) return std::nullopt;
    auto program = resolveProgram(command->front());
    if (!program) return std::nullopt;
    command->front() = *program;
    return command;
}

std::optional<PosixShell::Command> PosixShell::browserVariableCommand() {
    for (const std::string& entry : SplitColons(system_.environment("BROWSER"))) {
        Command command = SplitEntryCommand(entry);
        if (command.empty()) continue;
        if (auto program = resolveProgram(command.front())) {
            command.front() = *program;
            return command;
        }
    }
    return std::nullopt;
}

// A desktop file id names a file under "applications" of a data folder; a "-" in the id
// may stand for a subfolder ("kde-browser.desktop" is "kde/browser.desktop").
std::optional<std::string> PosixShell::findDesktopFile(const std::string& desktopId) const {
    if (desktopId.find('/') != std::string::npos) return std::nullopt;
    std::vector<std::string> dataFolders;
    std::string home = system_.environment("XDG_DATA_HOME");
    if (home.empty() && !system_.environment("HOME").empty()) {
        home = system_.environment("HOME") + "/.local/share";
    }
    if (!home.empty()) dataFolders.push_back(home);
    std::string shared = system_.environment("XDG_DATA_DIRS");
    if (shared.empty()) shared = "/usr/local/share:/usr/share";
    for (const std::string& folder : SplitColons(shared)) {
        if (!folder.empty()) dataFolders.push_back(folder);
    }

    std::vector<std::string> names{desktopId};
    for (std::size_t dash = desktopId.find('-'); dash != std::string::npos;
         dash = desktopId.find('-', dash + 1)) {
        names.push_back(desktopId.substr(0, dash) + "/" + desktopId.substr(dash + 1));
    }
    std::error_code ignored;
    for (const std::string& folder : dataFolders) {
        for (const std::string& name : names) {
            const std::string path = folder + "/applications/" + name;
            if (std::filesystem::is_regular_file(path, ignored)) return path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PosixShell::resolveProgram(const std::string& program) const {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (IsExecutableFile(program)) return program;
        return std::nullopt;
    }
    for (const std::string& folder : SplitColons(system_.environment("PATH"))) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string PosixShell::mimeTypeOf(const std::string& documentPath) const {
    const std::string extension =
        ToLowerAscii(std::filesystem::path(documentPath).extension().string());
    if (extension == ".html" || extension == ".htm") return "text/html";
    if (extension == ".xhtml") return "application/xhtml+xml";
    auto answer = ReadCommandOutput({mimeQuery_, "query", "filetype", documentPath}, kLongestQuery);
    return answer ? FirstLine(*answer) : "";
}

ExecutableLookup PosixShell::remember(Command command) {
    // The key is copied first because the move below empties the command. A later lookup of the
    // same program replaces its stored command.
    const std::string program = command.front();
    commands_[program] = std::move(command);
    return {kFound, program};
}

}  // namespace trv::posix
