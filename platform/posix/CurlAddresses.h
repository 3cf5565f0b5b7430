#pragma once

#include <optional>
#include <string>

#include "platform/HttpRedirects.h"

namespace trv::posix {

// Scheme, host and port of an address as libcurl reads it; nothing when it reads none.
std::optional<UrlOrigin> OriginOf(const std::string& address);

// "host:port" of an address, as a failure's words name a server; `fallback` when libcurl
// reads no address there.
std::string ServerOf(const std::string& address, const std::string& fallback);

// The "user:password" of an address such as a proxy variable's, as written there.
std::optional<std::string> CredentialsIn(const char* address);

}  // namespace trv::posix
