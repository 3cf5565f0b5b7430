#include "TricklingClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace trv::server::test {

namespace {

// A request line, then a header that never ends.
constexpr std::string_view kFirstBytes = "GET /trv/Acks?DealerID=D100 HTTP/1.1\r\nX-Slow: ";

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, kFirstBytes.data(), kFirstBytes.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to the server");
    }
    return fd;
}

// True once the peer has closed its side (or reset the connection).
bool ClosedByPeer(int fd) {
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got == 0) return true;
    return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

bool SendOneByte(int fd) {
    if (::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

TricklingClients::TricklingClients(int port, int count, std::chrono::milliseconds interval)
    : closed_(static_cast<std::size_t>(count), false), interval_(interval) {
    for (int i = 0; i < count; ++i) sockets_.push_back(Connect(port));
    thread_ = std::thread([this] { trickle(); });
}

TricklingClients::~TricklingClients() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    for (int fd : sockets_) ::close(fd);
}

void TricklingClients::trickle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            if (closed_[i]) continue;
            closed_[i] = ClosedByPeer(sockets_[i]) || !SendOneByte(sockets_[i]);
        }
        changed_.notify_all();
        changed_.wait_for(lock, interval_, [this] { return stopping_; });
    }
}

bool TricklingClients::awaitAllClosedBy(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] {
        return std::all_of(closed_.begin(), closed_.end(), [](bool closed) { return closed; });
    });
}

}  // namespace trv::server::test
