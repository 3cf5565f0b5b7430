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

    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

  private:
    // The authentication schemes offered to the server. It starts with all of them, which
    // costs a first round without credentials; once a server has been seen to ask for Basic
    // alone, later requests send it at once, so no order document goes over the line twice.
    long authSchemes_;
};

}  // namespace trv::posix
