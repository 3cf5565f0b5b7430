#include "CurlAddresses.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "base/Text.h"

namespace trv::posix {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::optional<UrlOrigin> OriginOf(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || !value) {
            return std::nullopt;
        }
        std::string text = value;
        curl_free(value);
        return text;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return UrlOrigin{ToLowerAscii(*scheme), ToLowerAscii(*host),
                     static_cast<std::uint32_t>(std::stoul(*port))};
}

std::string ServerOf(const std::string& address, const std::string& fallback) {
    const std::optional<UrlOrigin> origin = OriginOf(address);
    return origin ? origin->host + ":" + std::to_string(origin->port) : fallback;
}

std::optional<std::string> CredentialsIn(const char* address) {
    if (!address) return std::nullopt;
    std::string_view text(address);
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    const std::size_t at = text.substr(0, text.find('/')).rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    return std::string(text.substr(0, at));
}

}  // namespace trv::posix
