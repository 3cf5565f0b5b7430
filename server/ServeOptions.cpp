/*
 * Turns the serve command's arguments and environment into ServeOptions. ServeArgumentNames gives
 * the names the command takes, and ParseServeOptions reads them, with NumberOption checking ranges
 * and ServicePasswords finding the service account's password. An option left out keeps a default,
 * while a bad value ends the parse with an exception, so a caller never gets half-filled options.
 * A new option has to be added both to the names and to the parse.
 */
#include "ServeOptions.h"

#include "CliFiles.h"
#include "CoreSizes.h"

namespace trv::server {

namespace {

constexpr std::int64_t kMostUploadKeyDays = 3650;
constexpr std::int64_t kMostDbConnections = 1000;

// Both bounds are allowed values. The fallback is returned without a range check, so a default has
// to be sensible by itself.
std::int64_t NumberOption(const CliArguments& args, const std::string& name, std::int64_t least,
                          std::int64_t most, std::int64_t otherwise) {
    const auto text = args.option(name);
    if (!text) return otherwise;
    const std::int64_t value = ParseNonNegative(*text, name);
    if (value < least || value > most) {
        throw UsageError(name + " must be between " + std::to_string(least) + " and " +
                         std::to_string(most));
    }
    return value;
}

}  // namespace

ArgumentNames ServeArgumentNames() {
    ArgumentNames names{
        {"--db", "--host", "--port", "--service-user", "--service-password-file", "--idle-seconds",
         "--list-records", "--download-list-mb", "--db-connections", "--upload-key-days",
         "--tls-cert", "--tls-key", "--drop-upload-answers", "--dealer-storage-mb",
         "--check-key-file", "--trusted-proxy", "--log-format", "--log-file"},
        {"--queue-acks", "--fail-uploads"}};
    // The exchanges' path options come from the same table that ParseServeOptions walks, so an
    // exchange added there gets its option in both places.
    for (const ExchangeInfo& info : AllExchanges()) names.options.emplace(info.option);
    return names;
}

std::vector<std::string> ServicePasswords(const CliArguments& args,
                                          const EnvironmentLookup& environment) {
    // The environment variable wins over the files, which are then not even read. Set but empty,
    // it counts as not set.
    if (auto password = environment(kServicePasswordVariable)) {
        if (!password->empty()) return {*password};
    }
    std::vector<std::string> passwords;
    // The option may be repeated, and each file adds one password in the order given. An empty
    // file is an error rather than skipped, so a botched secret does not go unnoticed while
    // another file still works.
    for (const std::string& file : args.values("--service-password-file")) {
        std::string password = ReadSecretFile(file);
        if (password.empty()) throw UsageError(file + " holds no password");
        passwords.push_back(std::move(password));
    }
    if (passwords.empty()) {
        throw UsageError(std::string("set the service account password with ") +
                         kServicePasswordVariable + " or --service-password-file");
    }
    return passwords;
}

ServeOptions ParseServeOptions(const CliArguments& args, const EnvironmentLookup& environment) {
    ServeOptions options;
    options.db = args.required("--db");
    options.tls = {args.option("--tls-cert").value_or(""), args.option("--tls-key").value_or("")};
    // Both missing or both given passes; one alone is refused. An option given as an empty string
    // counts as missing here.
    if (options.tls.certificate.empty() != options.tls.key.empty()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    for (const std::string& proxy : args.values("--trusted-proxy")) {
        try {
            options.trustedProxies.add(proxy);
        } catch (const std::invalid_argument& error) {
            // A malformed proxy is reported like other wrong arguments, with the option's name in
            // front of the reason.
            throw UsageError(std::string("--trusted-proxy: ") + error.what());
        }
    }
    ServiceSettings& service = options.service;
    for (const ExchangeInfo& info : AllExchanges()) {
        if (auto path = args.option(std::string(info.option)))
            service.paths.set(info.exchange, *path);
    }
    service.serviceUser = args.option("--service-user").value_or(service.serviceUser);
    // The upper bound is the service's own maxConfirmedNames, so a list is never set to hold more
    // records than that limit.
    service.listRecords = static_cast<std::size_t>(NumberOption(
        args, "--list-records", 1, static_cast<std::int64_t>(service.maxConfirmedNames),
        static_cast<std::int64_t>(service.listRecords)));
    // The option counts units of 1 << 20 bytes, so 8 means 8388608 bytes. The limit and the
    // default are shifted down to that unit for the check, and the result is shifted back up; a
    // default that is no whole multiple would be rounded down.
    service.downloadListBytes =
        static_cast<std::uint64_t>(
            NumberOption(args, "--download-list-mb", 1,
                         static_cast<std::int64_t>(ServiceSettings::kMostDownloadListBytes >> 20),
                         static_cast<std::int64_t>(service.downloadListBytes >> 20)))
        << 20;
    options.dbConnections = static_cast<std::size_t>(
        NumberOption(args, "--db-connections", 1, kMostDbConnections,
                     static_cast<std::int64_t>(DefaultCoreSizes().dbConnections)));
    // Without the option, keys last 7 days, which is 604800 seconds.
    service.uploadKeySeconds =
        NumberOption(args, "--upload-key-days", 1, kMostUploadKeyDays, 7) * 24 * 60 * 60;
    if (auto count = args.option("--drop-upload-answers")) {
        service.dropUploadAnswers = ParseNonNegative(*count, "--drop-upload-answers");
    }
    service.queueOrderAcks = args.flag("--queue-acks");
    service.failUploads = args.flag("--fail-uploads");
    options.idleSeconds = args.option("--idle-seconds")
                              ? ParseNonNegative(*args.option("--idle-seconds"), "--idle-seconds")
                              : kDefaultIdleSeconds;
    options.dealerStorageBytes =
        static_cast<std::uint64_t>(NumberOption(args, "--dealer-storage-mb", 0, 1 << 24, 1024))
        << 20;
    options.checkKeyFile = args.option("--check-key-file").value_or("");
    options.logFile = args.option("--log-file").value_or("");
    if (auto format = args.option("--log-format")) {
        if (*format == "json") {
            service.logFormat = LogFormat::Json;
        } else if (*format != "text") {
            // The value must match exactly, in lower case; text passes and leaves the format as it
            // was.
            throw UsageError("--log-format must be text or json");
        }
    }
    options.host = args.option("--host").value_or(options.host);
    if (auto port = args.option("--port")) options.port = ParsePort(*port);
    // This comes last, so mistakes in the other options are reported before a password file is
    // opened.
    service.servicePasswords = ServicePasswords(args, environment);
    return options;
}

}  // namespace trv::server
