#include "ServerProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace trv::server::test {

ServerProcess::ServerProcess(const std::string& binary, const std::vector<std::string>& serveArgs,
                             const ServerLaunch& launch) {
    // Any free port, unless the test names one (to start a server again where it was).
    std::vector<std::string> args = {binary, "serve"};
    if (std::find(serveArgs.begin(), serveArgs.end(), "--port") == serveArgs.end()) {
        args.insert(args.end(), {"--port", "0"});
    }
    args.insert(args.end(), serveArgs.begin(), serveArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Built before the fork: the child of a threaded process should only make system calls.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (const int cpu : launch.cpus) CPU_SET(cpu, &cpus);
    const char* errorLog = launch.errorLog.empty() ? "/dev/null" : launch.errorLog.c_str();
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test that crashes leaves no server behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int error = open(errorLog, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error < 0) _exit(126);
        dup2(error, STDERR_FILENO);
        if (launch.servicePasswordInEnvironment) {
            setenv("TRV_SERVICE_PASSWORD", kServicePassword, 1);
        } else {
            unsetenv("TRV_SERVICE_PASSWORD");
        }
        const rlimit fileSize{launch.fileSizeLimit, launch.fileSizeLimit};
        if (launch.fileSizeLimit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &fileSize);
        if (launch.openFiles && setrlimit(RLIMIT_NOFILE, &*launch.openFiles) != 0) _exit(125);
        if (!launch.cpus.empty() && sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(124);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = ListeningPort(line);
    if (port_ == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("trv-server did not start: \"" + line + "\"");
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ServerProcess::signal(int number) const {
    kill(pid_, number);
}

int ServerProcess::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

int ListeningPort(std::string_view output) {
    constexpr std::string_view kListening = "listening ";
    const std::string_view line = output.substr(0, output.find('\n'));
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with(kListening) || colon == std::string_view::npos) return 0;
    int port = 0;
    const auto [end, failure] =
        std::from_chars(line.data() + colon + 1, line.data() + line.size(), port);
    return failure == std::errc{} && end == line.data() + line.size() ? port : 0;
}

}  // namespace trv::server::test
