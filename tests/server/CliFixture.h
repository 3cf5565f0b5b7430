#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "TestDatabase.h"

namespace trv::server::test {

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
  protected:
    CliRun run(std::vector<std::string> args, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        CliContext context{in,
                           out,
                           err,
                           [this](const std::string& name) -> std::optional<std::string> {
                               const auto found = environment.find(name);
                               if (found == environment.end()) return std::nullopt;
                               return found->second;
                           },
                           [this, &out] { return nextSignal(out.str()); },
                           settingsFile};
        const int code = RunCli(args, context);
        return {code, out.str(), err.str()};
    }

    std::string writeFile(const std::string& name, const std::string& contents) {
        const std::string path = (database.folder() / name).string();
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    test::TestDatabase database;
    std::map<std::string, std::string> environment;
    // The settings file read without --config; none unless a test writes one.
    std::string settingsFile = (database.folder() / "trv-server.conf").string();
    // What serve does while it serves, given what it wrote to standard output so far; serve
    // stops when it returns.
    std::function<void(const std::string& out)> whileServing = [](const std::string&) {};
    // What serve is told next while it serves (it asks again after a reload); by default,
    // whileServing and then stop.
    std::function<ServeSignal(const std::string& out)> nextSignal = [this](const std::string& out) {
        whileServing(out);
        return ServeSignal::Stop;
    };
};

}  // namespace trv::server::test
