#pragma once

#include <memory>

#include "platform/HttpClient.h"

namespace trv::win32 {

struct WinHttpRun;

// HTTP clients on WinHTTP: synchronous, HTTP/1.1, the current user's proxy settings,
// time-outs set per client. The service account is handed to WinHTTP's credentials API when
// the server challenges, for whichever scheme it offers (Negotiate, NTLM, Digest or Basic),
// so that a "domain\user" name reaches a Basic server too. The clients of one factory share
// its sessions and connection handles, so a run keeps its connection to the server from one
// procedure to the next.
class WinHttpClientFactory final : public HttpClientFactory {
  public:
    WinHttpClientFactory();
    ~WinHttpClientFactory() override;

    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

  private:
    // Opened at the first client; each client holds it too, so none outlives it.
    std::shared_ptr<WinHttpRun> run_;
};

}  // namespace trv::win32
