/*
 * Starts server processes, adds up their CPU and peak memory, and replaces the first one while the
 * run goes on. A process's arguments are the common ones, then its own, then a numbered log file.
 * The own arguments are kept beside the process so that a restart can repeat them. What a stopped
 * process used is saved before it is reaped, and the totals include it afterwards.
 */
#include "FleetServers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trv::server::bench {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Without a closing parenthesis there is nothing to parse, as when the process is gone and the
    // file did not open.
    if (text.rfind(')') == std::string::npos) return 0;
    // The last parenthesis is searched for because the command name may itself contain spaces and
    // parentheses; 2 more characters skip it and the space, so the first field read is number 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14 || number == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // stol skips the blanks before the number and stops at the unit after it.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

FleetServers::FleetServers(std::vector<std::string> serveArgs, std::string logPrefix)
    : serveArgs_(std::move(serveArgs)), logPrefix_(std::move(logPrefix)) {}

FleetServers::~FleetServers() = default;

int FleetServers::start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = serveArgs_;
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!logPrefix_.empty()) {
        // The count goes up with every start and is not reused: after FILE.0 and FILE.1, a
        // restarted first process writes FILE.2 and leaves the old log alone.
        args.insert(args.end(), {"--log-file", logPrefix_ + "." + std::to_string(started_)});
    }
    ++started_;
    auto process = std::make_unique<test::ServerProcess>(TRV_SERVER_BINARY, args);
    const int port = process->port();
    processes_.push_back(std::move(process));
    extraArgs_.push_back(extraArgs);
    return port;
}

double FleetServers::cpuSeconds() const {
    double cpu = stoppedCpu_;
    for (const auto& process : processes_) {
        // A slot is null when the old process was stopped and its replacement failed to start.
        if (process) cpu += ProcessCpuSeconds(process->pid());
    }
    return cpu;
}

long FleetServers::peakRssKb() const {
    long rss = 0;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
        const long peak = processes_[i] ? PeakRssKb(processes_[i]->pid()) : 0;
        // The first slot counts the larger of the stopped process's peak and its replacement's,
        // not their sum: 80,000 stopped, 60,000 now and 50,000 in a second process give 130,000.
        rss += i == 0 ? std::max(peak, stoppedRssKb_) : peak;
    }
    return rss;
}

RestartReport FleetServers::restart(RestartMode mode) {
    RestartReport report;
    // The same port: the clients, or nginx, know no other.
    std::vector<std::string> args = extraArgs_.front();
    // Read before anything is stopped, because stopFirst empties the slot that knows the port. At
    // least one process must have been started.
    args.insert(args.end(), {"--port", std::to_string(processes_.front()->port())});
    report.began = std::chrono::steady_clock::now();
    std::unique_ptr<test::ServerProcess> replacement;
    auto startReplacement = [&] {
        const auto starting = std::chrono::steady_clock::now();
        std::vector<std::string> all = serveArgs_;
        all.insert(all.end(), args.begin(), args.end());
        if (!logPrefix_.empty()) {
            all.insert(all.end(), {"--log-file", logPrefix_ + "." + std::to_string(started_)});
        }
        ++started_;
        replacement = std::make_unique<test::ServerProcess>(TRV_SERVER_BINARY, all);
        report.startSeconds = SecondsSince(starting);
    };
    try {
        // If the new process fails to start here, the exception skips stopFirst and the old one
        // keeps serving.
        if (mode == RestartMode::Handover) startReplacement();
        stopFirst(report);
        if (mode == RestartMode::StopStart) startReplacement();
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    if (replacement) processes_.front() = std::move(replacement);
    return report;
}

// SIGTERM, and a wait for the exit that leaves the process unreaped a moment, so that its
// CPU can still be read.
void FleetServers::stopFirst(RestartReport& report) {
    const pid_t pid = processes_.front()->pid();
    // Read before the signal: an exited process has given up its memory, and its status no longer
    // shows a peak.
    stoppedRssKb_ = PeakRssKb(pid);
    const auto stopping = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    report.drainSeconds = SecondsSince(stopping);
    // Death by a signal is reported as a shell does: SIGTERM, number 15, gives 143.
    report.exitStatus = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    // Read after the exit, so the work done while draining counts, and before the reset, which
    // removes the /proc entry.
    stoppedCpu_ += ProcessCpuSeconds(pid);
    processes_.front().reset();  // reaps it
}

}  // namespace trv::server::bench
