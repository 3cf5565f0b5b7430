#include "Configuration.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ServerAddress.h"
#include "platform/Failure.h"
#include "wire/ExchangePaths.h"
#include "wire/QueryParameters.h"

namespace trv::agent {
namespace {

constexpr const char* kApp = "APP";
constexpr const char* kSetup = "SETUP";

// The nearest whole number, an exact half going to the even neighbour (2.5 to 2, 3.5 to 4).
// Computed from the number alone: the process's rounding mode is neither read nor changed.
double RoundHalfToEven(double number) {
    // The fraction is exact, and so is the halving: only a true half takes the second way.
    if (std::abs(number - std::trunc(number)) != 0.5) return std::round(number);
    // Half of such a number ends in .25 or .75 and so has one nearest whole number: 2.5 gives
    // 1.25, then 1, then 2; 3.5 gives 1.75, then 2, then 4.
    return 2.0 * std::round(number / 2.0);
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool LooksNumeric(std::string_view text) {
    if (text.empty()) return false;
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
            return false;
        }
    }
    return digit;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string PercentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::int16_t ConvertToInt16(std::string_view text, const std::string& programTitle) {
    const std::string trimmed(TrimBlanks(text));
    if (!LooksNumeric(trimmed)) throw Failure(error::kTypeMismatch, programTitle, "Type mismatch");
    char* end = nullptr;
    double number = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size()) {
        throw Failure(error::kTypeMismatch, programTitle, "Type mismatch");
    }
    const double rounded = RoundHalfToEven(number);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int16_t>::min() ||
        rounded > std::numeric_limits<std::int16_t>::max()) {
        throw Failure(error::kOverflow, programTitle, "Overflow");
    }
    return static_cast<std::int16_t>(rounded);
}

AgentSettings ReadAgentSettings(const IniValues& ini, const std::string& iniPath,
                                const RunRequest& request, const std::string& schemeSetting) {
    auto read = [&](const char* section, const char* key) {
        return ini.ReadIniValue(section, key, iniPath);
    };
    const std::string& title = ini.programTitle();
    AgentSettings settings;

    settings.IISIPAddress = read(kApp, "IISIPAddress");
    const std::string pollPeriod = read(kApp, "AckPollPeriodSeconds");
    try {
        settings.AckPollPeriodSeconds = ConvertToInt16(pollPeriod, title);
    } catch (const Failure& failure) {
        std::string why = pollPeriod.find_first_not_of(" \t") == std::string::npos ? "empty"
                          : failure.number() == error::kOverflow                   ? "out of range"
                                                                                   : "not a number";
        // Windows' profile functions take everything after the "=" for the value.
        if (why == "not a number" && pollPeriod.find(';') != std::string::npos)
            why += ": a ; after a value is part of the value; a comment goes on a line of its own";
        throw SettingFailure(failure, "AckPollPeriodSeconds in section APP of " + iniPath +
                                          " is \"" + pollPeriod + "\": " + why);
    }
    if (settings.AckPollPeriodSeconds < kMinPollPeriodSeconds ||
        settings.AckPollPeriodSeconds > kMaxPollPeriodSeconds) {
        // The platform's text for a value out of range, which support staff know, then the
        // value that is.
        throw Failure(
            error::kInvalidProcedureCall, title,
            "Invalid procedure call or argument: AckPollPeriodSeconds in section APP is " +
                std::to_string(settings.AckPollPeriodSeconds) +
                "; it must be a number of seconds from 1 to 32");
    }
    // Checked after the poll period, so that a missing settings file is still reported as
    // the poll period it lacks; either way before any connection is made.
    const ServerAddress server = ReadServerAddress(settings.IISIPAddress, schemeSetting, title);
    const std::string base = server.scheme + "://" + server.authority + "/";
    using wire::Exchange;
    auto parameter = [](const char* name, std::string_view value) {
        return std::string(name) + "=" + PercentEncode(value);
    };
    const std::string dealerQuery = "?" + parameter(wire::kDealerIdParameter, request.DealerID);
    const std::string passwordQuery = "&" + parameter(wire::kPasswordParameter, request.Password);
    auto path = [&](Exchange exchange) { return base + read(kApp, wire::IniKeyOf(exchange)); };
    auto plain = [&](Exchange exchange) { return path(exchange) + dealerQuery; };
    auto withPassword = [&](Exchange exchange) {
        return path(exchange) + dealerQuery + passwordQuery;
    };

    settings.ConnectionType = read(kSetup, "ConnectionType").substr(0, 3);
    settings.UploadURL = plain(Exchange::Upload);
    settings.AckDownloadURL = plain(Exchange::AckList);
    settings.PurgeAcksURL = plain(Exchange::PurgeAcks);
    settings.FileDownloadURL = plain(Exchange::DownloadList);
    settings.MarkDownloadsURL = plain(Exchange::MarkDownloads);
    settings.OnlineStatusURL = withPassword(Exchange::OnlineStatus);
    settings.DealerStatusURL = withPassword(Exchange::DealerStatus);
    settings.DUNName = read(kSetup, "DUNName");
    settings.AgentVersion = std::string(kAgentVersion);

    const std::string connectionQuery =
        "&" + parameter(wire::kDirectionParameter, "IN") + "&" +
        parameter(wire::kConnectionTypeParameter, settings.ConnectionType) + "&" +
        parameter(wire::kEntryNameParameter, settings.DUNName) + "&" +
        parameter(wire::kAgentVersionParameter, settings.AgentVersion);
    settings.TRVURL = withPassword(Exchange::WebApp) + "&" +
                      parameter(wire::kRedirectParameter, "True") + connectionQuery;
    const std::string authenticatePath = plain(Exchange::Authenticate);
    settings.AuthenticateURL = authenticatePath + passwordQuery + connectionQuery;
    settings.AuthenticateURLForReports =
        authenticatePath + "&" + wire::kPasswordParameter + "=" + connectionQuery;
    settings.DownloadCompleteURL = plain(Exchange::DownloadComplete);
    return settings;
}

}  // namespace trv::agent
