#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv::server {

// Text for journald and people, one line a request; JSON lines for log collectors.
enum class LogFormat { Text, Json };

struct LoggedRequest {
    // Milliseconds since the epoch, when the answer went out.
    std::int64_t timeMs = 0;
    std::string remoteAddress;
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::string dealer;    // the DealerID the request names, if any
    std::string exchange;  // the exchange's name, empty for an unknown path
    std::string outcome;   // what it came to (login_refused, upload_stored, ...)
    int status = 0;
    std::size_t bytesIn = 0;
    std::size_t bytesOut = 0;
    std::chrono::microseconds duration{0};
};

// One line per request, without a line end: "TIME CLIENT METHOD PATH?QUERY -> STATUS
// outcome=... dealer=... exchange=... in=N out=N ms=N" or a JSON object with the same
// fields. Every query value whose name is Password (in any letter case) is "***": the login
// address carries the dealer's password. What a client sent is never written raw: control
// characters cannot start a forged line, and JSON gets valid UTF-8.
std::string FormatRequestLogLine(const LoggedRequest& request, LogFormat format = LogFormat::Text);

// "2027-01-03T19:05:33.123Z"
std::string FormatLogTime(std::int64_t timeMs);
// A JSON string literal of the text, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace trv::server
