#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "AgentSettings.h"
#include "RunRequest.h"
#include "common/IniValues.h"
#include "common/Version.h"

namespace trv::agent {

// The agent's own version, as the server is told it: the project's version.
inline constexpr std::string_view kAgentVersion = kProductVersion;

// The shortest and longest poll period: the timer counts milliseconds in 16 bits.
inline constexpr std::int16_t kMinPollPeriodSeconds = 1;
inline constexpr std::int16_t kMaxPollPeriodSeconds = 32;

// Reads the agent's INI file and composes every server address (see ReadServerAddress for
// the scheme; `schemeSetting` is the Scheme key). Throws a Failure for a poll period that is
// not a number from 1 to 32, and for an address ReadServerAddress refuses.
AgentSettings ReadAgentSettings(const IniValues& ini, const std::string& iniPath,
                                const RunRequest& request, const std::string& schemeSetting = "");

// A value for an address's query: RFC 3986 unreserved characters stay, everything else
// becomes %XX of its UTF-8 bytes.
std::string PercentEncode(std::string_view value);

// The text converted to a 16-bit integer as the settings are: surrounding blanks allowed,
// a fraction rounded half to even. Throws "Type mismatch" or "Overflow" Failures.
std::int16_t ConvertToInt16(std::string_view text, const std::string& programTitle);

// A setting that cannot be read: the failure the run reports, and a line for the log that
// names the key, its value and why.
class SettingFailure : public Failure {
  public:
    SettingFailure(const Failure& failure, std::string logLine)
        : Failure(failure), logLine_(std::move(logLine)) {}
    const std::string& logLine() const { return logLine_; }

  private:
    std::string logLine_;
};

}  // namespace trv::agent
