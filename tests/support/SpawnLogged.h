#pragma once

// Starts a real component a test needs (a proxy, nginx) with its standard output and error
// in one log file of its own, so a start that fails can be read afterwards. POSIX only;
// header-only, so the server's tests, which link none of the agent's test support, use it too.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

#include <string>
#include <vector>

namespace trv::test {

// The program is looked up on PATH as the shell would. False when it cannot be started.
inline bool SpawnLogged(std::vector<std::string> command, const std::string& logPath, pid_t& pid) {
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid = -1;
    return failed == 0;
}

}  // namespace trv::test
