/*
 * Turns the text of a settings file into the same CliArguments a command line would give.
 * ParseSettings splits the text into names and values with their line numbers, without knowing
 * which names exist. SettingsAsArguments then checks the names against the command's options and
 * flags and rebuilds an argument list. The line numbers are carried along so that errors in either
 * step can point at the file.
 */
#include "SettingsFile.h"

#include <algorithm>

#include "base/Text.h"

namespace trv::server {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The carriage return goes too, so files with Windows line endings read the same.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

[[noreturn]] void Fail(const std::string& source, int line, const std::string& what) {
    throw UsageError(source + ":" + std::to_string(line) + ": " + what);
}

bool FlagValue(const Setting& setting, const std::string& source) {
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (EqualsIgnoringCase(setting.value, yes)) return true;
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (EqualsIgnoringCase(setting.value, no)) return false;
    }
    Fail(source, setting.line, setting.name + " takes yes or no, not \"" + setting.value + "\"");
}

}  // namespace

std::vector<Setting> ParseSettings(std::string_view text, const std::string& source) {
    std::vector<Setting> settings;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // A last line without a newline takes the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        // Only the first equals sign divides, so "a = b=c" gives the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) Fail(source, lineNumber, "expected name = value");
        const std::string_view name = Trimmed(line.substr(0, equals));
        std::string_view value = Trimmed(line.substr(equals + 1));
        if (name.empty()) Fail(source, lineNumber, "expected name = value");
        // Quotes come off after trimming, so spaces inside them survive. The length check keeps a
        // lone quote character from counting as both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        settings.push_back({std::string(name), std::string(value), lineNumber});
    }
    return settings;
}

CliArguments SettingsAsArguments(const std::vector<Setting>& settings, const std::string& source,
                                 const ArgumentNames& names,
                                 const std::vector<std::string>& ignored) {
    std::vector<std::string> args;
    for (const Setting& setting : settings) {
        const std::string option = "--" + setting.name;
        if (names.options.count(option)) {
            args.push_back(option);
            args.push_back(setting.value);
        } else if (names.flags.count(option)) {
            // A flag is either present or absent, so "no" adds nothing; a value that is neither
            // yes nor no still throws.
            if (FlagValue(setting, source)) args.push_back(option);
        } else if (std::find(ignored.begin(), ignored.end(), setting.name) == ignored.end()) {
            Fail(source, setting.line, "unknown setting " + setting.name);
        }
    }
    return CliArguments(args, names);
}

}  // namespace trv::server
