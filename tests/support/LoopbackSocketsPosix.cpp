#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "LoopbackSockets.h"

namespace trv::test::sockets {

Socket ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname reads it back
    // below.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

Socket ConnectToLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

Socket Accept(Socket listener) {
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return kNoSocket;
    // A client that stops reading (one that refused an answer too large) must not hold the
    // server, which serves one connection at a time: a send that cannot go on gives up.
    const timeval sendLimit{kSendLimitMilliseconds / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    return fd;
}

// Returns 0 once the peer has closed its side and -1 on an error; an interrupting signal only
// restarts the wait.
long Receive(Socket socket, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void SendAll(Socket socket, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes: if 4 of 10 went out, the next offers the last
        // 6. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
        // the program.
        ssize_t n = ::send(static_cast<int>(socket), bytes.data() + done, bytes.size() - done,
                           MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A lost connection and an expired send limit both end here, without telling the caller.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void Close(Socket socket) {
    ::close(static_cast<int>(socket));
}

void Reset(Socket socket) {
    // A linger time of zero makes the close send a reset and drop whatever is unsent.
    linger abort{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(static_cast<int>(socket));
}

std::vector<bool> WaitUntilReadable(const std::vector<Socket>& watched, int milliseconds) {
    std::vector<pollfd> polled;
    for (Socket socket : watched) polled.push_back({static_cast<int>(socket), POLLIN, 0});
    while (::poll(polled.data(), polled.size(), milliseconds) < 0) {
        if (errno != EINTR) throw std::runtime_error("poll");
    }
    std::vector<bool> readable;
    // Hang-ups and errors count too, since a receive would not block on them either.
    for (const pollfd& entry : polled) readable.push_back(entry.revents != 0);
    return readable;
}

}  // namespace trv::test::sockets
