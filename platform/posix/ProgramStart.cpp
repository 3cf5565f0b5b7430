#include "platform/ProgramStart.h"

#include <unistd.h>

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
