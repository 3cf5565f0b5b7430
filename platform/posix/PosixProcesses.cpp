#include "PosixProcesses.h"

#include "DefaultSignals.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/Failure.h"

extern char** environ;

namespace trv::posix {

std::int32_t PosixProcesses::start(const std::vector<std::string>& command, WindowStyle, bool) {
    if (command.empty() || command.front().empty()) {
        throw Failure(error::kInvalidProcedureCall, source_, "Invalid procedure call or argument");
    }
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const DefaultSignals signals;
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, signals.get(), argv.data(), environ);
    if (rc != 0) {
        throw Failure(error::kFileNotFound, source_,
                      "File not found: " + command.front() + " (" + std::strerror(rc) + ")");
    }
    return static_cast<std::int32_t>(pid);
}

std::int32_t PosixProcesses::exitCode(std::int32_t processId) {
    if (auto it = ended_.find(processId); it != ended_.end()) return it->second;
    if (processId <= 0) return 0;
    int status = 0;
    pid_t rc = ::waitpid(processId, &status, WNOHANG);
    if (rc == 0) return kStillActive;
    if (rc < 0) return 0;  // not a child of ours, or already gone
    // A child ended by a signal reports 128 plus its number: SIGKILL (9) gives 137.
    std::int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended_[processId] = code;
    return code;
}

}  // namespace trv::posix
