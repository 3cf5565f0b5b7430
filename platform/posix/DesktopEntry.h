#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::posix {

// The command of a desktop entry file (its "Exec" key in group "Desktop Entry"), split
// into arguments by the entry format's quoting rules; field codes stay as they are.
// Nothing when the file cannot be read or has no command.
std::optional<std::vector<std::string>> ReadDesktopEntryCommand(const std::string& path);

// The arguments of a command line in the entry format's quoting: blanks separate, double
// quotes group, and a backslash inside quotes takes the next character as it is.
std::vector<std::string> SplitEntryCommand(std::string_view command);

// The command with `target` (a file or an address) put in place of its file or URL field
// code, or appended when it has none. Other field codes are dropped, "%%" becomes "%".
std::vector<std::string> ExpandEntryCommand(const std::vector<std::string>& command,
                                            const std::string& target);

}  // namespace trv::posix
