#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace trv::server {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a command accepts: options that take a value and flags that stand alone.
struct ArgumentNames {
    std::set<std::string> options;
    std::set<std::string> flags;
};

// "command --option value --flag ..."; options and flags are checked against what the
// command knows, so a misspelt option is an error instead of being ignored. An option given
// more than once keeps every value (values()); option() is the last one.
class CliArguments {
  public:
    CliArguments() = default;
    CliArguments(const std::vector<std::string>& args, const ArgumentNames& names);

    std::optional<std::string> option(const std::string& name) const;
    const std::vector<std::string>& values(const std::string& name) const;
    std::string required(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.count(name) > 0; }
    bool has(const std::string& name) const { return options_.count(name) > 0 || flag(name); }

    // Sets an option or flag the arguments do not give themselves, so the command line
    // overrides a settings file: every value of an option the command line names replaces
    // the file's values of it.
    void fillFrom(const CliArguments& defaults);
    // The arguments as the command line gave them, before any fillFrom.
    const CliArguments& commandLine() const { return commandLine_ ? *commandLine_ : *this; }
    void setOption(const std::string& name, std::string value) {
        options_[name] = {std::move(value)};
    }

  private:
    std::map<std::string, std::vector<std::string>> options_;
    std::set<std::string> flags_;
    std::shared_ptr<const CliArguments> commandLine_;
};

int ParsePort(const std::string& text);
long long ParseNonNegative(const std::string& text, const std::string& what);

}  // namespace trv::server
