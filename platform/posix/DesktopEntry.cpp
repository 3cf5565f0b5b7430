/*
 * Turns the command of a desktop entry into an argument list that opens a given target.
 * ReadDesktopEntryCommand finds the command's value, undoes the value escapes and passes the
 * result to SplitEntryCommand; ExpandEntryCommand then works on arguments already split. That
 * order matters: the file format and the command's quoting each use up one layer of backslashes,
 * so four of them inside quotes become two and then one. As the target goes in after splitting,
 * its blanks and quotes never divide it.
 */
#include "DesktopEntry.h"

#include <fstream>

namespace trv::posix {
namespace {

// The value escapes of the entry format: \s \n \t \r \\ (others stay as they are, so the
// command's own quoting escapes survive).
std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> ReadDesktopEntryCommand(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    bool inEntryGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Set anew at every group header, so keys of later groups, such as those for extra
            // actions, are passed over.
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string_view key(line.data(), equals);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        // The whole key must match, so a key with a suffix like "Exec[de]" is not taken.
        if (key != "Exec") continue;
        std::string_view value(line);
        value.remove_prefix(equals + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        auto command = SplitEntryCommand(UnescapeValue(value));
        // The first such key decides: when it yields no arguments, the search doesn't go on to a
        // later one.
        if (command.empty()) return std::nullopt;
        return command;
    }
    return std::nullopt;
}

std::vector<std::string> SplitEntryCommand(std::string_view command) {
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from `current`, so that "" in quotes still counts as an argument, an empty one.
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '"') {
                // The closing quote ends the grouping but not the argument: a"b c"d gives the
                // single argument ab cd.
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size()) {
                current += command[++i];
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"') {
                quoted = true;
            } else {
                current += c;
            }
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::vector<std::string> ExpandEntryCommand(const std::vector<std::string>& command,
                                            const std::string& target) {
    std::vector<std::string> out;
    // Whether the target is in the result yet. With the target "x y", the arguments app, --open=%u
    // and %F become app and "--open=x y": the %F adds no second copy, and nothing is appended at
    // the end.
    bool placed = false;
    for (const std::string& argument : command) {
        if (argument == "%u" || argument == "%U" || argument == "%f" || argument == "%F") {
            if (!placed) out.push_back(target);
            placed = true;
            continue;
        }
        // A deprecated or icon/name code standing alone expands to nothing here.
        if (argument.size() == 2 && argument[0] == '%' && argument[1] != '%') continue;
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // A percent sign that ends the argument stays as it is.
            if (argument[i] == '%' && i + 1 < argument.size()) {
                const char code = argument[++i];
                if (code == '%') {
                    expanded += '%';
                } else if (code == 'u' || code == 'f' || code == 's') {
                    // "%s" is the BROWSER variable's placeholder.
                    expanded += target;
                    placed = true;
                }
                continue;
            }
            expanded += argument[i];
        }
        out.push_back(expanded);
    }
    if (!placed) out.push_back(target);
    return out;
}

}  // namespace trv::posix
