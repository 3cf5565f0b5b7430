#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "LoopbackSockets.h"

namespace trv::test::sockets {
namespace {

// Winsock is started once for the test program and left running until it ends.
void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup");
}

SOCKET Native(Socket socket) {
    return static_cast<SOCKET>(socket);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

}  // namespace

Socket ListenOnLoopback(int& port) {
    StartWinsock();
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) throw std::runtime_error("socket");
    sockaddr_in address = Loopback(0);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, 16) != 0) {
        ::closesocket(handle);
        throw std::runtime_error("bind");
    }
    int length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return static_cast<Socket>(handle);
}

Socket ConnectToLoopback(int port) {
    StartWinsock();
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address = Loopback(port);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(handle);
        return kNoSocket;
    }
    return static_cast<Socket>(handle);
}

Socket Accept(Socket listener) {
    SOCKET handle = ::accept(Native(listener), nullptr, nullptr);
    if (handle == INVALID_SOCKET) return kNoSocket;
    // A client that stops reading (one that refused an answer too large) must not hold the
    // server, which serves one connection at a time: a send that cannot go on gives up.
    const DWORD sendLimit = kSendLimitMilliseconds;
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
                 sizeof sendLimit);
    return static_cast<Socket>(handle);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

void SendAll(Socket socket, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int n =
            ::send(Native(socket), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void Close(Socket socket) {
    ::closesocket(Native(socket));
}

void Reset(Socket socket) {
    // A linger time of zero makes the close send a reset and drop whatever is unsent.
    linger abort{1, 0};
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    ::closesocket(Native(socket));
}

std::vector<bool> WaitUntilReadable(const std::vector<Socket>& watched, int milliseconds) {
    std::vector<WSAPOLLFD> polled;
    for (Socket socket : watched) polled.push_back({Native(socket), POLLRDNORM, 0});
    if (WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), milliseconds) == SOCKET_ERROR)
        throw std::runtime_error("WSAPoll");
    std::vector<bool> readable;
    for (const WSAPOLLFD& entry : polled) readable.push_back(entry.revents != 0);
    return readable;
}

}  // namespace trv::test::sockets
