#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CliArguments.h"

namespace trv::server {

// Where the installed service keeps its settings; `--config FILE` names another.
inline constexpr std::string_view kDefaultSettingsFile = "/etc/trv-server/trv-server.conf";

// One "name = value" line of a settings file.
struct Setting {
    std::string name;
    std::string value;
    int line = 0;
};

// The settings of a file's text: "name = value" lines, where a name is a command's option
// without its leading "--" (port = 8080, service-password-file = /etc/...); a flag takes
// yes/no, true/false, on/off or 1/0. Blank lines and lines starting with # are skipped; a
// value in double quotes keeps its outer spaces. A line of another form is a UsageError
// naming source and line.
std::vector<Setting> ParseSettings(std::string_view text, const std::string& source);

// The settings as the command's arguments: each becomes its option or flag. A name the
// command does not know is a UsageError naming the file and line, so a misspelt setting is
// never ignored; names in `ignored` are passed over (another command's settings).
CliArguments SettingsAsArguments(const std::vector<Setting>& settings, const std::string& source,
                                 const ArgumentNames& names,
                                 const std::vector<std::string>& ignored = {});

}  // namespace trv::server
