#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace trv::server {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "command --option value --flag ..."; options and flags are checked against what the
// command knows, so a misspelt option is an error instead of being ignored.
class CliArguments {
  public:
    CliArguments(const std::vector<std::string>& args, const std::set<std::string>& options,
                 const std::set<std::string>& flags);

    // The value of an option given once; given more than once, the last one counts.
    std::optional<std::string> option(const std::string& name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> all(const std::string& name) const;
    std::string required(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.count(name) > 0; }

  private:
    std::map<std::string, std::vector<std::string>> options_;
    std::set<std::string> flags_;
};

int ParsePort(const std::string& text);
long long ParseNonNegative(const std::string& text, const std::string& what);

}  // namespace trv::server
