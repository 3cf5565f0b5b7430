/*
 * Sorts a command's words into options with values and bare flags, then lets callers look them up,
 * merge defaults beneath them and convert numbers. Bad input is reported by throwing UsageError.
 * The first merge keeps a copy of the arguments as they stood, so filled-in values can still be
 * told from given ones.
 */
#include "CliArguments.h"

#include <charconv>

namespace trv::server {

CliArguments::CliArguments(const std::vector<std::string>& args, const ArgumentNames& names) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (names.flags.count(arg)) {
            flags_.insert(arg);
        } else if (names.options.count(arg)) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            // Moving i onto the value keeps the loop from checking it as an argument name.
            options_[arg].push_back(args[++i]);
        } else {
            throw UsageError("unknown argument " + arg);
        }
    }
}

std::optional<std::string> CliArguments::option(const std::string& name) const {
    const auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    return found->second.back();
}

const std::vector<std::string>& CliArguments::values(const std::string& name) const {
    static const std::vector<std::string> kNone;
    const auto found = options_.find(name);
    return found == options_.end() ? kNone : found->second;
}

std::string CliArguments::required(const std::string& name) const {
    const std::optional<std::string> value = option(name);
    if (!value || value->empty()) throw UsageError(name + " is required");
    return *value;
}

void CliArguments::fillFrom(const CliArguments& defaults) {
    // Only the first merge takes the copy; a second one would otherwise record values already
    // filled in.
    if (!commandLine_) commandLine_ = std::make_shared<const CliArguments>(*this);
    for (const auto& [name, values] : defaults.options_) options_.try_emplace(name, values);
    flags_.insert(defaults.flags_.begin(), defaults.flags_.end());
}

long long ParseNonNegative(const std::string& text, const std::string& what) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so for "80a" end falls short of
    // the text's end; empty or overflowing text sets error.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        throw UsageError(what + " must be a whole number, not \"" + text + "\"");
    }
    return value;
}

int ParsePort(const std::string& text) {
    const long long port = ParseNonNegative(text, "--port");
    if (port > 65535) throw UsageError("--port must be at most 65535");
    return static_cast<int>(port);
}

}  // namespace trv::server
