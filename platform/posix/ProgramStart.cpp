#include "platform/ProgramStart.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace trv {

std::string ProgramFolder(const char* argv0) {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path = length > 0 ? path.substr(0, static_cast<std::size_t>(length)) : std::string(argv0);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string CommandArguments(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    return arguments;
}

std::optional<std::vector<std::string>> CommandWords(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// The words the system shows for the process are the argv strings themselves, laid end to
// end in the memory behind /proc/PID/cmdline; writing over their characters in place changes
// what others read there without moving anything a pointer refers to.
void HideCommandText(int argc, char** argv, const CommandTextSpot& spot) {
    const std::size_t index = spot.word + 1;
    if (index >= static_cast<std::size_t>(argc) || argv[index] == nullptr) return;
    const std::size_t wordLength = std::strlen(argv[index]);
    if (spot.offset >= wordLength) return;
    std::memset(argv[index] + spot.offset, '*', std::min(spot.length, wordLength - spot.offset));
}

void WriteStandardOutputAsBytes() {
    // Standard output passes bytes as they are here.
}

bool WriteToStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void ShowProgramText(const std::string&, const std::string& text) {
    std::cout << text << std::flush;
}

std::string CurrentDirectory() {
    std::string path(4096, '\0');
    if (!::getcwd(path.data(), path.size())) return "";
    path.resize(path.find('\0'));
    return path;
}

std::string SystemProgramFolder() {
    return "";
}

}  // namespace trv
