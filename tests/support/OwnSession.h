#pragma once

// The environment of a program a test starts, with a home, XDG folders and a temporary
// folder of its own under a test's folder (what tests/support/own_session.sh does for the
// shell tests): the agent takes the desktop's program for web pages before BROWSER and
// writes its probe into the temporary folder, so a run in the machine's session would
// depend on what the machine has installed.

#include <filesystem>
#include <string>
#include <vector>

namespace trv::test {

inline std::vector<std::string> OwnSessionVariables(const std::string& folder) {
    const std::filesystem::path root = std::filesystem::path(folder) / "session";
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        // Empty, so that neither the system's default applications nor its entries count.
        {"XDG_CONFIG_DIRS", "config-dirs"},
        {"XDG_DATA_DIRS", "data-dirs"},
        {"TMPDIR", "tmp"},
    };
    std::vector<std::string> variables;
    for (const auto& [name, subfolder] : folders) {
        std::filesystem::create_directories(root / subfolder);
        variables.push_back(std::string(name) + "=" + (root / subfolder).string());
    }
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    return variables;
}

}  // namespace trv::test
