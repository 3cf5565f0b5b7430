/*
 * Speaks raw TCP to a local server over one blocking socket. What the server sends gathers in
 * received_, which receiveMore fills; readAnswer cuts whole answers off its front and leaves the
 * rest for the next call. Once recv reports an end or an error, closed_ stays set and no further
 * read is tried.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace trv::server::test {

RawConnection::RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A throwing constructor gets no destructor call, so the descriptor must be closed before the
    // throw.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect to the server");
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE;
        // after a partial send the loop goes on with the rest.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool RawConnection::receiveMore(std::chrono::steady_clock::time_point until) {
    if (closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so a spent deadline stops here.
    if (left.count() <= 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    char piece[4096];
    const ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    received_.append(piece, static_cast<std::size_t>(got));
    return true;
}

std::optional<RawConnection::Answer> RawConnection::readAnswer(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received_.find("\r\n\r\n")) == std::string::npos) {
        if (!receiveMore(until)) return std::nullopt;
    }
    Answer answer;
    answer.head = received_.substr(0, headEnd + 4);
    // "HTTP/1.1 200 OK" gives 200, the three characters after the first space.
    answer.status = std::stoi(answer.head.substr(answer.head.find(' ') + 1, 3));
    std::size_t length = 0;
    // Both spellings are 16 characters long, hence at + 16; with neither present the body counts
    // as empty.
    for (const char* name : {"Content-Length: ", "content-length: "}) {
        if (const auto at = answer.head.find(name); at != std::string::npos) {
            length = std::stoul(answer.head.substr(at + 16));
        }
    }
    // Giving up here leaves received_ whole, so a later call can start over on the same answer.
    while (received_.size() < headEnd + 4 + length) {
        if (!receiveMore(until)) return std::nullopt;
    }
    answer.body = received_.substr(headEnd + 4, length);
    received_.erase(0, headEnd + 4 + length);
    return answer;
}

bool RawConnection::closedByServer(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!closed_) {
        // receiveMore also returns false at the deadline; closed_ tells that from a close.
        if (!receiveMore(until) && !closed_) return false;
    }
    return true;
}

int RawConnection::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

}  // namespace trv::server::test
