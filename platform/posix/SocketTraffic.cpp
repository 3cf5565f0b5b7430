#include "SocketTraffic.h"

// The kernel's own layout of TCP_INFO, which carries the byte counters; the C library's
// older copy of it stops before them.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace trv::posix {

std::uint64_t BytesMovedOn(int socket) {
    if (socket < 0) return 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    // A kernel older than the counters fills less of the record.
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return 0;
    }
    return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

}  // namespace trv::posix
