/*
 * Forks a child process that drives its share of the clients, and steers it over two pipes:
 * single-byte commands go down, a single "logged in" byte comes up. The measurements are too bulky
 * for that and travel through a text file, which the child writes just before it exits and the
 * parent reads only after waitpid reports a clean exit. The parent therefore calls awaitLogins,
 * then startMeasuring, then finish; a child that finish has not reaped is killed by the
 * destructor. ShareFleet cuts the fleet into the consecutive ranges the children work on.
 */
#include "FleetClientProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace trv::server::bench {

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

// The commands of the run's process, a byte each.
constexpr char kMeasure = 'M';
constexpr char kEnd = 'E';
// What a client process tells: every one of its dealers is logged in.
constexpr char kLoggedIn = 'L';

// A signal may interrupt the write, which is then repeated. A reader that is gone shows up as an
// error here only because main ignores SIGPIPE, a setting the forked child inherits.
void WriteByte(int fd, char what) {
    while (write(fd, &what, 1) != 1) {
        if (errno != EINTR) throw std::runtime_error("a client process's pipe broke");
    }
}

// ReadResult depends on this exact layout: five counts on one line, a line for each of the two
// failure texts (empty if there was none), then one line per tick.
void WriteResult(const Tally& tally, const std::string& path) {
    std::ofstream out(path);
    out << tally.requests << ' ' << tally.failedRequests << ' ' << tally.uploads << ' '
        << tally.reconnects << ' ' << tally.loginFailures << '\n'
        << tally.firstFailure << '\n'
        << tally.firstLoginFailure << '\n';
    for (const TickRecord& tick : tally.ticks) {
        // Ticks keep their absolute steady-clock time, since the parent compares them with its own
        // measureStart and measureEnd.
        out << std::chrono::duration_cast<std::chrono::nanoseconds>(tick.start.time_since_epoch())
                   .count()
            << ' ' << tick.ms << ' ' << (tick.ok ? 1 : 0) << ' ' << (tick.upload ? 1 : 0) << '\n';
    }
}

Tally ReadResult(const std::string& path) {
    std::ifstream in(path);
    Tally tally;
    if (!(in >> tally.requests >> tally.failedRequests >> tally.uploads >> tally.reconnects >>
          tally.loginFailures)) {
        throw std::runtime_error("a client process left no result in " + path);
    }
    // Skips the newline left after the fifth count; otherwise the first getline would return an
    // empty string and firstFailure would land in firstLoginFailure.
    in.ignore(1);
    std::getline(in, tally.firstFailure);
    std::getline(in, tally.firstLoginFailure);
    long long ns = 0;
    TickRecord tick;
    int ok = 0;
    int upload = 0;
    // Stops at the end of the file, so a result without ticks is valid.
    while (in >> ns >> tick.ms >> ok >> upload) {
        tick.start = Clock::time_point(std::chrono::nanoseconds(ns));
        tick.ok = ok != 0;
        tick.upload = upload != 0;
        tally.ticks.push_back(tick);
    }
    return tally;
}

// The client process's whole life: its clients on one thread until the run's process says
// to end, then what they measured into resultFile.
[[noreturn]] void RunClients(const FleetOptions& options, const ClientShare& share, int port,
                             const std::string& certificate, int commands, int events,
                             const std::string& resultFile) {
    // One thread runs every coroutine, which is why they share the tally without a lock.
    asio::io_context io(1);
    std::optional<asio::ssl::context> tls;
    if (!certificate.empty()) {
        tls.emplace(asio::ssl::context::tls_client);
        tls->load_verify_file(certificate);
        tls->set_verify_mode(asio::ssl::verify_peer);
    }
    Tally tally;
    // Neither timer ever expires: they serve as signals, and cancelling one wakes whoever waits on
    // it at that moment.
    asio::steady_timer loginsDone(io, Clock::time_point::max());
    asio::steady_timer loginSlotFreed(io, Clock::time_point::max());
    Fleet fleet{share.firstDealer,
                share.dealers,
                share.logins,
                io,
                tls ? &*tls : nullptr,
                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                        static_cast<unsigned short>(port)),
                SourceAddresses(options.sources),
                options,
                tally,
                loginsDone,
                loginSlotFreed};
    for (int i = 0; i < share.dealers; ++i) {
        asio::co_spawn(io, Dealer(fleet, share.firstDealer + i), asio::detached);
    }
    for (int i = 0; i < share.slow; ++i) {
        asio::co_spawn(io, SlowClient(fleet, share.firstSlow + i), asio::detached);
    }
    const auto started = Clock::now();
    // The ramp says how far it got now and then, so that one that stalls shows where.
    asio::steady_timer progress(io);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            boost::system::error_code cancelled;
            // With no dealers nobody would ever cancel loginsDone, so such a share reports at once
            // and awaitLogins does not hang.
            if (share.dealers > 0) {
                co_await loginsDone.async_wait(asio::redirect_error(use_awaitable, cancelled));
            }
            progress.cancel();
            WriteByte(events, kLoggedIn);
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            for (;;) {
                progress.expires_after(std::chrono::seconds(15));
                boost::system::error_code cancelled;
                co_await progress.async_wait(asio::redirect_error(use_awaitable, cancelled));
                // An error means the wait was cancelled because the logins are done; a plain
                // expiry prints a line and waits again.
                if (cancelled) co_return;
                std::fprintf(stderr,
                             "dealers F%d...: %.0f s: %d of %d logged in, %ld logins "
                             "failed%s%s\n",
                             share.firstDealer,
                             std::chrono::duration<double>(Clock::now() - started).count(),
                             tally.loggedIn, share.dealers, tally.loginFailures,
                             tally.firstLoginFailure.empty() ? "" : ", the first: ",
                             tally.firstLoginFailure.c_str());
            }
        },
        asio::detached);
    asio::posix::stream_descriptor commandPipe(io, commands);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            char what = 0;
            for (;;) {
                boost::system::error_code error;
                co_await asio::async_read(commandPipe, asio::buffer(&what, 1),
                                          asio::redirect_error(use_awaitable, error));
                // A closed or broken pipe ends the run just as kEnd does.
                if (error || what == kEnd) break;
                // Dealers read this flag as a tick starts, so a tick already under way goes
                // unrecorded.
                if (what == kMeasure) tally.measuring = true;
            }
            // Dealers and slow clients loop forever, so run() returns only through this stop;
            // ticks still in progress are dropped.
            io.stop();
        },
        asio::detached);
    io.run();
    WriteResult(tally, resultFile);
    // _exit skips the destructors and exit handlers copied from the parent, but it also skips
    // flushing, hence the explicit flush.
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

ClientProcess::ClientProcess(const FleetOptions& options, const ClientShare& share, int port,
                             const std::string& certificate, const std::string& resultFile)
    : resultFile_(resultFile) {
    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe failed");
    // Output still buffered here would be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A run that dies leaves no clients behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(down[1]);
        close(up[0]);
        try {
            RunClients(options, share, port, certificate, down[0], up[1], resultFile);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "client process: %s\n", e.what());
            _exit(1);
        }
    }
    close(down[0]);
    // Once the parent's copy is closed, the child holds the only write end, so its death gives
    // awaitLogins an end of file instead of an endless wait.
    close(up[1]);
    commands_ = down[1];
    events_ = up[0];
}

ClientProcess::~ClientProcess() {
    // After finish pid_ is -1, so a process number the system may have reused is never signalled.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (commands_ >= 0) close(commands_);
    if (events_ >= 0) close(events_);
}

void ClientProcess::awaitLogins() {
    char what = 0;
    ssize_t got = 0;
    while ((got = read(events_, &what, 1)) < 0 && errno == EINTR) {
    }
    // A read of 0 bytes means the child exited before reporting.
    if (got != 1 || what != kLoggedIn) throw std::runtime_error("a client process died");
}

void ClientProcess::command(char what) {
    WriteByte(commands_, what);
}

void ClientProcess::startMeasuring() {
    command(kMeasure);
}

ClientResult ClientProcess::finish() {
    command(kEnd);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared before the status check, so that the destructor leaves the reaped process alone even
    // when this throws.
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("a client process failed");
    }
    return ClientResult{ReadResult(resultFile_)};
}

std::vector<ClientShare> ShareFleet(const FleetOptions& options, int count) {
    std::vector<ClientShare> shares;
    // The first total % count parts get one extra: 10 dealers over 3 processes give 4, 3 and 3,
    // starting at F0, F4 and F7.
    auto part = [count](int total, int i) { return total / count + (i < total % count ? 1 : 0); };
    int dealer = 0;
    int slow = 0;
    for (int i = 0; i < count; ++i) {
        ClientShare share;
        share.firstDealer = dealer;
        share.dealers = part(options.dealers, i);
        share.firstSlow = slow;
        share.slow = part(options.slow, i);
        // At least one slot each, as LogIn would wait forever with zero; 2 logins over 3 processes
        // thus become 1, 1 and 1, one more than asked for.
        share.logins = std::max(1, part(options.logins, i));
        dealer += share.dealers;
        slow += share.slow;
        shares.push_back(share);
    }
    return shares;
}

}  // namespace trv::server::bench
