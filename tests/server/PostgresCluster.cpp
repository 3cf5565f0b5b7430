/*
 * Runs a private PostgreSQL server for tests: it finds the installed programs, creates a folder
 * under /tmp, runs initdb and pg_ctl there and hands out URIs of new databases. Before either
 * program runs, a watchdog child is forked that blocks on a pipe whose write end the test process
 * holds; once that end closes, it stops the server and deletes the folder. Destruction, a failed
 * setup and a crash thus share one cleanup path. Failures travel as exceptions up to start, which
 * turns them into a null pointer and a reason.
 */
#include "PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "PostgresDb.h"

namespace fs = std::filesystem;

namespace trv::server::test {

namespace {

// Given to initdb and repeated in every URI, so both must name the same user.
constexpr const char* kSuperuser = "trv";

// The newest installed PostgreSQL's programs (Debian keeps each version in its own folder).
std::optional<fs::path> FindBinaries() {
    if (const char* given = std::getenv("TRV_POSTGRES_BINDIR")) return fs::path(given);
    std::optional<fs::path> newest;
    std::error_code error;
    // With the error code overload a missing folder means an empty loop, and so no result, instead
    // of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "initdb") || !fs::exists(bin / "pg_ctl")) continue;
        // Compared as numbers, because as text "9" would rank above "16".
        if (!newest || std::stoi(entry.path().filename().string()) >
                           std::stoi(newest->parent_path().filename().string())) {
            newest = bin;
        }
    }
    return newest;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

PostgresCluster* PostgresCluster::shared(std::string& why) {
    // Both statics are set up once, on the first call, so a failed start is remembered and not
    // tried again. The text comes first because start writes into it.
    static std::string failure;
    static const std::unique_ptr<PostgresCluster> cluster = start(false, failure);
    why = failure;
    // Where PostgreSQL must be there (./test.sh, CI), its cases fail rather than skip.
    const char* required = std::getenv("TRV_REQUIRE_POSTGRES");
    if (!cluster && required != nullptr && std::string_view(required) == "1") {
        throw std::runtime_error(failure + " (and TRV_REQUIRE_POSTGRES=1 asks for one)");
    }
    return cluster.get();
}

std::unique_ptr<PostgresCluster> PostgresCluster::start(bool durable, std::string& why) {
    try {
        const std::optional<fs::path> binaries = FindBinaries();
        if (!binaries) {
            throw std::runtime_error(
                "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (install the "
                "postgresql package, see scripts/install-deps.sh)");
        }
        std::optional<std::pair<uid_t, gid_t>> runAs;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) {
                throw std::runtime_error(
                    "running as root and there is no user nobody to run PostgreSQL as");
            }
            runAs = std::pair(nobody->pw_uid, nobody->pw_gid);
        }
        // /tmp rather than TMPDIR: the user nobody must reach the folder, and the socket's
        // path must stay within the 107 bytes a Unix socket address holds.
        std::string pattern = "/tmp/trv-pg-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real path. The folder is
        // open to its creator only, which is why the constructor hands it over when another user
        // runs the server.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return std::unique_ptr<PostgresCluster>(
            new PostgresCluster(*binaries, pattern, runAs, durable));
    } catch (const std::exception& error) {
        why = std::string("no PostgreSQL for the test: ") + error.what();
        return nullptr;
    }
}

PostgresCluster::PostgresCluster(fs::path binaries, fs::path folder,
                                 std::optional<std::pair<uid_t, gid_t>> runAs, bool durable)
    : binaries_(std::move(binaries)), folder_(std::move(folder)), runAs_(runAs) {
    // No watchdog exists yet at this point, so the folder has to be removed here.
    if (runAs_ && chown(folder_.c_str(), runAs_->first, runAs_->second) != 0) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw std::runtime_error("cannot hand the cluster's folder to its user");
    }
    // Started before initdb, so that a crash during setup is cleaned up too.
    startWatchdog();
    try {
        const std::string data = (folder_ / "data").string();
        runProgram("initdb", {"-D", data, "-U", kSuperuser, "--auth=trust", "-E", "UTF8",
                              "--locale=C", "--no-sync"});
        // A cluster that lives as long as one test program needs no durability.
        const std::string durability = durable ? "" : " -c fsync=off -c full_page_writes=off";
        // With -w, pg_ctl returns once the server is ready, so connections can follow at once. The
        // empty listen_addresses turns TCP off and -k puts the socket in the cluster's folder.
        runProgram("pg_ctl", {"-D", data, "-l", (folder_ / "server.log").string(), "-w", "-o",
                              "-c listen_addresses='' -k " + folder_.string() +
                                  " -c max_connections=100" + durability,
                              "start"});
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cleanup is triggered here.
        // The exception already carries the text of the logs that are deleted with the folder.
        stopWatchdog();
        throw;
    }
}

PostgresCluster::~PostgresCluster() {
    stopWatchdog();
}

void PostgresCluster::startWatchdog() {
    // Everything the watchdog needs is made before it is forked: after fork, a child of a
    // process with threads may only call what is safe in a signal handler.
    const std::string script =
        "'" + (binaries_ / "pg_ctl").string() + "' -D '" + (folder_ / "data").string() +
        "' -m immediate -w stop >/dev/null 2>&1; rm -rf '" + folder_.string() + "'";
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    watchdog_ = fork();
    if (watchdog_ < 0) {
        close(ends[0]);
        close(ends[1]);
        throw std::runtime_error("fork failed");
    }
    if (watchdog_ == 0) {
        // Ends with the test program however that ends: its end of the pipe closes when it
        // exits, is killed or crashes. A Ctrl-C meant for the program must not end it first.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        // This also closes the child's own copy of the write end; with that open, the read below
        // would never see the end of the pipe.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ends[0]) close(fd);
        }
        // Groups go first and the user last, since after setuid the process no longer has the
        // right to change its groups.
        if (runAs_ && (setgroups(0, nullptr) != 0 || setgid(runAs_->second) != 0 ||
                       setuid(runAs_->first) != 0)) {
            _exit(125);
        }
        char byte = 0;
        // read returns 0 once every write end is closed; a signal only interrupts it, so EINTR
        // waits again.
        while (read(ends[0], &byte, 1) != 0) {
            if (errno != EINTR) break;
        }
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    watchdogPipe_ = ends[1];
}

void PostgresCluster::stopWatchdog() {
    if (watchdogPipe_ >= 0) close(watchdogPipe_);
    watchdogPipe_ = -1;
    // Returns only after the watchdog's shell has finished its stop and removal. Both members end
    // at -1, so a second call does nothing.
    while (watchdog_ > 0 && waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = -1;
}

void PostgresCluster::runProgram(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = (binaries_ / program).string();
    const std::string log = (folder_ / (program + ".out")).string();
    // Built before the fork for the same reason as the watchdog's script; the pointers stay valid
    // because path and args outlive the child's exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (runAs_ && (setgroups(0, nullptr) != 0 || setgid(runAs_->second) != 0 ||
                       setuid(runAs_->first) != 0)) {
            _exit(125);
        }
        // Opened after the change of user, so the log belongs to the user who owns the folder.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        // pg_ctl's server must not hold the test's pipes open, or readers never see their end.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // Also catches the child's own exit codes: 125 when changing user failed, 127 when the program
    // could not be executed. A log that does not exist yet reads as empty text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed: " + ReadFile(log) +
                                 ReadFile(folder_ / "server.log"));
    }
}

std::string PostgresCluster::uri(const std::string& database) const {
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    return "postgresql:///" + database + "?host=" + folder_.string() + "&user=" + kSuperuser;
}

std::string PostgresCluster::createDatabase() {
    const std::string name = "trv_test_" + std::to_string(++databases_);
    // CREATE DATABASE needs a connection to some existing database, and initdb always creates
    // "postgres".
    PostgresDb admin(uri("postgres"));
    admin.execute("CREATE DATABASE " + name + " TEMPLATE template0");
    return uri(name);
}

}  // namespace trv::server::test
