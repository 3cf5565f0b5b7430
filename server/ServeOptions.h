#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "CliArguments.h"
#include "HttpService.h"
#include "ServerRunner.h"

namespace trv::server {

// The port the agent's delivered settings expect, which serve takes unless told otherwise.
inline constexpr int kDefaultServePort = 8080;
inline constexpr std::int64_t kDefaultIdleSeconds = 20 * 60;
inline constexpr const char* kServicePasswordVariable = "TRV_SERVICE_PASSWORD";

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Everything `serve` is told by its command line and settings file, checked.
struct ServeOptions {
    std::string db;
    std::string host = "127.0.0.1";
    int port = kDefaultServePort;
    TlsFiles tls;
    // Proxies whose X-Forwarded-For or X-Real-IP names the client (--trusted-proxy).
    TrustedProxies trustedProxies;
    std::int64_t idleSeconds = kDefaultIdleSeconds;
    // How many connections to the database the process opens at most.
    std::size_t dbConnections = 0;
    // The most bytes of orders one dealer may have stored (0: no limit).
    std::uint64_t dealerStorageBytes = std::uint64_t{1024} << 20;
    // Where the key lives under which passed password checks are kept in the database;
    // empty: checks are remembered by the process only.
    std::string checkKeyFile;
    // The log's file (--log-file), reopened on SIGHUP; empty: standard error.
    std::string logFile;
    ServiceSettings service;
};

// The options and flags serve accepts, the path options included.
ArgumentNames ServeArgumentNames();

// Throws UsageError for a value out of range or a missing service password, and the
// reading error of a password file that cannot be read.
ServeOptions ParseServeOptions(const CliArguments& args, const EnvironmentLookup& environment);

// The service account's passwords: TRV_SERVICE_PASSWORD when set, otherwise one from each
// --service-password-file (two while a new password reaches the dealers). Read again when
// the server reloads.
std::vector<std::string> ServicePasswords(const CliArguments& args,
                                          const EnvironmentLookup& environment);

}  // namespace trv::server
