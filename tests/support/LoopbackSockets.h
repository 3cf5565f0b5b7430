#pragma once

// The few socket calls the loopback HTTP server needs, on either system's socket API
// (LoopbackSocketsPosix.cpp, LoopbackSocketsWin32.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace trv::test::sockets {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;
// How long a send to a client that stops reading may block before the server gives up.
constexpr int kSendLimitMilliseconds = 10'000;

// A TCP socket listening on 127.0.0.1 at a port the system chose; `port` tells which.
// Throws std::runtime_error when none can be made.
Socket ListenOnLoopback(int& port);
// A connection to 127.0.0.1:`port`, or kNoSocket.
Socket ConnectToLoopback(int port);
Socket Accept(Socket listener);
// Bytes received (0 once the peer closed, below 0 on an error).
long Receive(Socket socket, char* buffer, std::size_t size);
// Writes every byte; stops quietly when the peer went away.
void SendAll(Socket socket, const std::string& bytes);
void Close(Socket socket);
// Closes with a reset instead of an orderly end: the peer's next read fails.
void Reset(Socket socket);
// Blocks until at least one socket can be read (or was closed by its peer), or until
// `milliseconds` have passed when that is not negative; true at the positions of those that
// can.
std::vector<bool> WaitUntilReadable(const std::vector<Socket>& watched, int milliseconds = -1);

}  // namespace trv::test::sockets
