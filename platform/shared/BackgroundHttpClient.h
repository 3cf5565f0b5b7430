#pragma once

#include <memory>

#include "platform/HttpClient.h"
#include "platform/WindowToolkit.h"

namespace trv {

// Clients whose requests go out on a thread of their own while the program's thread serves
// its windows: they paint, move and answer clicks however long the server takes, and the
// timer's tick stays the program's own business (a tick that falls due while a tick's
// request is under way is skipped as ever). The program's logic still runs on one thread at
// a time: the caller waits in `send` for the request, and a request's watcher is told how it
// goes on the calling thread, at a bounded rate. Ending the program while a request is under
// way (a handler called endProgram) stops the request before `send` gives up the end.
class BackgroundHttpClientFactory final : public HttpClientFactory {
  public:
    BackgroundHttpClientFactory(std::unique_ptr<HttpClientFactory> clients, WindowToolkit& windows)
        : clients_(std::move(clients)), windows_(windows) {}

    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

  private:
    std::unique_ptr<HttpClientFactory> clients_;
    WindowToolkit& windows_;
};

}  // namespace trv
