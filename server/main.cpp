#include <csignal>
#include <cstdlib>
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    // Block the stop and reload signals before any thread starts, so every server thread
    // inherits the mask and "serve" can wait for them in one place.
    sigset_t serveSignals;
    sigemptyset(&serveSignals);
    sigaddset(&serveSignals, SIGINT);
    sigaddset(&serveSignals, SIGTERM);
    sigaddset(&serveSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &serveSignals, nullptr);
    // Past a file-size limit a write fails (and its request with it) instead of the signal
    // ending the server and every connection it holds.
    std::signal(SIGXFSZ, SIG_IGN);

    trv::server::CliContext context{
        std::cin,
        std::cout,
        std::cerr,
        [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        },
        [&serveSignals] {
            int signal = 0;
            sigwait(&serveSignals, &signal);
            return signal == SIGHUP ? trv::server::ServeSignal::Reload
                                    : trv::server::ServeSignal::Stop;
        },
    };
    return trv::server::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
}
