#pragma once

#include <memory>

#include "platform/HttpClient.h"

namespace trv::win32 {

// HTTP clients on WinHTTP: synchronous, HTTP/1.1, the system's proxy settings, time-outs set
// per client. The service account is handed to WinHTTP's credentials API when the server
// challenges, for whichever scheme it offers (Negotiate, NTLM, Digest or Basic), so that a
// "domain\user" name reaches a Basic server too.
class WinHttpClientFactory final : public HttpClientFactory {
  public:
    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

  private:
    // Once a server has been seen to ask for Basic alone, later requests send the account at
    // once, so no order document goes over the line twice. 0 until then.
    unsigned long learnedScheme_ = 0;
};

}  // namespace trv::win32
