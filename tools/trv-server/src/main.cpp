#include <csignal>
#include <cstdlib>
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so every server thread inherits the
    // mask and "serve" can wait for them in one place.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    trv::CliContext context{
        std::cin,
        std::cout,
        std::cerr,
        [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        },
        [&stop_signals] {
            int signal = 0;
            sigwait(&stop_signals, &signal);
        },
    };
    return trv::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
}
