#include "TranscribingProcesses.h"

namespace trv::headless {
namespace {

const char* StyleName(WindowStyle style) {
    switch (style) {
        case WindowStyle::Hidden:
            return "hidden";
        case WindowStyle::Minimized:
            return "minimized";
        case WindowStyle::Normal:
            break;
    }
    return "normal";
}

// The command as one line, each argument that holds a blank or quotation mark quoted.
std::string CommandText(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& argument : command) {
        if (!text.empty()) text += ' ';
        bool quote = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
        if (!quote) {
            text += argument;
            continue;
        }
        text += '"';
        for (char c : argument) {
            if (c == '"') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace

std::int32_t TranscribingProcesses::start(const std::vector<std::string>& command,
                                          WindowStyle style, bool willWait) {
    transcript_.write({{"ui", "process"},
                       {"command", CommandText(command)},
                       {"window", StyleName(style)},
                       {"wait", willWait}});
    return inner_.start(command, style, willWait);
}

}  // namespace trv::headless
