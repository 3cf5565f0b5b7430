/*
 * Turns the command line into a FleetOptions, starting from the struct's defaults and overwriting
 * what the arguments name. The loop takes options in any order and judges a value only by its own
 * form; ranges and the rules between options wait until the loop is done. A repeated option
 * overwrites the earlier one, and an unknown name throws.
 */
#include "FleetOptions.h"

#include <stdexcept>

namespace trv::server::bench {

FleetOptions ParseFleetOptions(int argc, char** argv) {
    FleetOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Moves the loop's own i past the value it returns, so the loop does not read that value
        // as an option name. An option given last has no value and throws.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(name + " needs a value");
            return argv[++i];
        };
        auto number = [&] {
            const std::string text = value();
            std::size_t used = 0;
            const int result = std::stoi(text, &used);
            // stoi stops at the first character it cannot use: "12x" gives 12 with used at 2 of 3
            // characters, and is refused rather than taken as 12.
            if (used != text.size() || result < 0) {
                throw std::runtime_error(name + " takes a number, not " + text);
            }
            return result;
        };
        if (name == "--dealers")
            options.dealers = number();
        else if (name == "--period")
            options.periodSeconds = number();
        else if (name == "--seconds")
            options.seconds = number();
        else if (name == "--upload-every")
            options.uploadEvery = number();
        else if (name == "--slow")
            options.slow = number();
        else if (name == "--logins")
            options.logins = number();
        else if (name == "--sources")
            options.sources = number();
        else if (name == "--client-processes")
            options.clientProcesses = number();
        else if (name == "--postgres")
            options.postgres = true;
        else if (name == "--tls")
            options.tls = true;
        else if (name == "--restart") {
            const std::string mode = value();
            if (mode == "handover")
                options.restart = RestartMode::Handover;
            else if (mode == "stop-start")
                options.restart = RestartMode::StopStart;
            else
                throw std::runtime_error("--restart takes handover or stop-start, not " + mode);
        } else if (name == "--restart-after")
            options.restartAfter = number();
        else if (name == "--server-log")
            options.serverLog = value();
        else
            throw std::runtime_error("unknown option " + name);
    }
    // number() lets zero through because it has a meaning for some options, such as
    // --client-processes; these three need at least one.
    if (options.dealers < 1 || options.periodSeconds < 1 || options.logins < 1) {
        throw std::runtime_error("--dealers, --period and --logins take at least 1");
    }
    // 127.0.0.2 to 127.0.0.255 (127.0.0.1 stays for the servers and everything else).
    if (options.sources < 1 || options.sources > 254) {
        throw std::runtime_error("--sources takes 1 to 254");
    }
    if (options.restart != RestartMode::None && options.restartAfter == 0) {
        // One period measured before the restart, the rest after it.
        options.restartAfter = options.periodSeconds;
    }
    // Checked after the default above is filled in: with --period 90 and the default 90 seconds, a
    // restart without --restart-after lands here too.
    if (options.restart != RestartMode::None && options.restartAfter >= options.seconds) {
        throw std::runtime_error("--restart-after must be less than --seconds");
    }
    return options;
}

}  // namespace trv::server::bench
