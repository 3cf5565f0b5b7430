#pragma once

#include <optional>
#include <string>

namespace trv::control {

// Where a registered control's module is recorded: one file per class name in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share), under trv/controls, holding
// the module's absolute path. Nothing when neither folder is known.
std::optional<std::string> RegistrationRecordPath(const std::string& className);

// Records `modulePath` for `className`, replacing an older record whole. False on failure.
bool WriteRegistration(const std::string& className, const std::string& modulePath);
// Removes the record; true when it is gone (or was never there).
bool RemoveRegistration(const std::string& className);
// The module recorded for `className`, or nothing.
std::optional<std::string> RegisteredModule(const std::string& className);

}  // namespace trv::control
