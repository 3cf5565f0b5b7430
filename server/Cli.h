#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ServeSignal.h"
#include "SettingsFile.h"

namespace trv::server {

struct CliContext {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Reads an environment variable; nullopt when it is not set.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // Blocks "serve" until the server is to stop or to reload (a signal, in the real
    // program).
    std::function<ServeSignal()> awaitSignal;
    // The settings file read when --config names none (and skipped when it does not exist);
    // empty for none.
    std::string settingsFile = std::string(kDefaultSettingsFile);
};

// Runs one command ("serve", "init", ...); args excludes the program name. Returns the exit
// code: 0 done, 1 failure, 2 wrong usage.
int RunCli(const std::vector<std::string>& args, CliContext& context);

}  // namespace trv::server
