#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>

namespace trv::server {

// What one connection may take of the server. Each connection holds a worker thread while a
// request of it is read, handled and answered, so these bound how long a client that sends or
// reads slowly, or not at all, can keep a worker from the others.
struct ConnectionLimits {
    // Workers serving connections; more connections wait for a free one.
    std::size_t workerThreads = 64;
    // From the first byte of a request to the end of its head; for a request without the
    // service account, to the end of its body as well. Only the agent (which holds the
    // account) may send a body slowly, e.g. over a dial-up line.
    std::chrono::milliseconds requestHead{10'000};
    // The longest wait for the next bytes of a request, or for room to send the answer.
    std::chrono::milliseconds readIdle{10'000};
    std::chrono::milliseconds writeIdle{10'000};
    // How long a connection may sit between requests, and how many requests it may carry.
    std::chrono::milliseconds keepAliveIdle{5'000};
    std::size_t requestsPerConnection = 100;
};

// httplib's server with every connection held to ConnectionLimits. httplib times each read
// and write on its own, so a client sending a byte now and then would keep a worker for
// ever; here a request head has a deadline as a whole.
class BoundedServer : public httplib::Server {
  public:
    // trusted tells, once a request's head is in, whether its body may come slowly.
    BoundedServer(ConnectionLimits limits, std::function<bool(const httplib::Request&)> trusted);

    // Called from a handler: the request's answer is not sent and its connection is closed,
    // as if the line had dropped after the handler did its work. For tests of the clients.
    static void dropAnswer();

    // httplib listens with room for five connections waiting to be accepted; in a burst of
    // clients the rest have their attempts dropped and repeated by the client a second
    // later. Call once bound.
    void widenAcceptQueue();

  private:
    // httplib calls this on a worker for each accepted connection and closes nothing itself.
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    std::function<bool(const httplib::Request&)> trusted_;
};

}  // namespace trv::server
