#include "Registration.h"

#include "platform/Failure.h"
#include "platform/Paths.h"

namespace trv::installer {
namespace {

constexpr std::string_view kPathPlaceholder = "%1";

bool IsRelativeProgramPath(const std::string& program) {
    bool hasFolder =
        program.find('/') != std::string::npos || program.find(kPathSeparator) != std::string::npos;
    bool absolute = program.front() == '/' || program.front() == kPathSeparator ||
                    (program.size() > 1 && program[1] == ':');
    return hasFolder && !absolute;
}

}  // namespace

RegistrationCommand RegistrationCommand::parse(std::string_view setting,
                                               const std::string& installerDir,
                                               const std::string& programTitle) {
    RegistrationCommand command;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : setting) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) command.words_.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        throw Failure(error::kInvalidProcedureCall, programTitle,
                      "The setting Register of section TRV has a quotation mark that is not "
                      "closed: " +
                          std::string(setting));
    }
    if (inWord) command.words_.push_back(word);
    if (!command.empty() && IsRelativeProgramPath(command.words_.front())) {
        std::string program = command.words_.front();
        if (program.starts_with("./") || program.starts_with(std::string(".") + kPathSeparator)) {
            program.erase(0, 2);
        }
        command.words_.front() = installerDir + program;
    }
    return command;
}

std::vector<std::string> RegistrationCommand::argumentsFor(const std::string& path) const {
    std::vector<std::string> arguments;
    bool placed = false;
    for (const std::string& word : words_) {
        std::string argument;
        std::size_t from = 0;
        for (std::size_t at = word.find(kPathPlaceholder); at != std::string::npos;
             at = word.find(kPathPlaceholder, from)) {
            argument.append(word, from, at - from);
            argument += path;
            from = at + kPathPlaceholder.size();
            placed = true;
        }
        argument.append(word, from);
        arguments.push_back(std::move(argument));
    }
    if (!placed && !arguments.empty()) arguments.push_back(path);
    return arguments;
}

}  // namespace trv::installer
