#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace trv::server::test {

// One TCP connection to 127.0.0.1 that sends exactly the bytes a test gives, as a client
// that means harm would, and reads answers as they come.
class RawConnection {
  public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False when the server has closed the connection already.
    bool send(std::string_view bytes);
    // The next answer's status and body (Content-Length framed); nothing when the connection
    // closed or no whole answer came within the bound.
    struct Answer {
        int status = 0;
        std::string head;
        std::string body;
    };
    std::optional<Answer> readAnswer(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // True once the server has closed its side, within the bound.
    bool closedByServer(std::chrono::milliseconds bound = std::chrono::seconds(10));
    int localPort() const;

  private:
    // Waits for bytes into received_; false at the bound or when the connection closed.
    bool receiveMore(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

}  // namespace trv::server::test
