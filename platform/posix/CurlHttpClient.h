#pragma once

#include <memory>

#include "platform/HttpClient.h"

namespace trv::posix {

struct CurlRunState;

// HTTP clients on libcurl's easy interface: HTTP/1.1, synchronous, one thread. Proxies come
// from the environment (http_proxy, https_proxy, no_proxy), with the credentials their
// address carries offered to Basic, Digest, NTLM and Negotiate; the account is offered to
// the server's Basic, Digest and NTLM. The clients of one factory share a connection cache,
// so a run keeps one connection per server (and its TLS session and name lookups).
class CurlHttpClientFactory final : public HttpClientFactory {
  public:
    CurlHttpClientFactory();
    ~CurlHttpClientFactory() override;
    CurlHttpClientFactory(const CurlHttpClientFactory&) = delete;
    CurlHttpClientFactory& operator=(const CurlHttpClientFactory&) = delete;

    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

  private:
    // Held by every client too, so the connections outlive whichever goes last.
    std::shared_ptr<CurlRunState> run_;
};

}  // namespace trv::posix
