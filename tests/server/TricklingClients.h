#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace trv::server::test {

// Connections to 127.0.0.1 that send the head of a request one byte at a time and never
// finish it, as a client on a failing line or one that means harm would. They keep trickling
// until the object goes, and notice when the server closes them.
class TricklingClients {
  public:
    TricklingClients(int port, int count, std::chrono::milliseconds interval);
    ~TricklingClients();
    TricklingClients(const TricklingClients&) = delete;
    TricklingClients& operator=(const TricklingClients&) = delete;

    // Waits until the server has closed every connection; false when the bound passed first.
    bool awaitAllClosedBy(std::chrono::seconds bound);

  private:
    void trickle();

    std::vector<int> sockets_;
    std::vector<bool> closed_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace trv::server::test
