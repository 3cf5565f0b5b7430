#pragma once

#include <memory>

#include "platform/HttpClient.h"

namespace trv::posix {

// HTTP clients on libcurl's easy interface: HTTP/1.1, synchronous, proxies as the
// environment names them, the account offered to Basic, Digest and NTLM.
class CurlHttpClientFactory final : public HttpClientFactory {
  public:
    CurlHttpClientFactory();
    ~CurlHttpClientFactory() override;
    CurlHttpClientFactory(const CurlHttpClientFactory&) = delete;
    CurlHttpClientFactory& operator=(const CurlHttpClientFactory&) = delete;

    std::unique_ptr<HttpClient> create(const HttpTimeouts& timeouts) override;
};

}  // namespace trv::posix
