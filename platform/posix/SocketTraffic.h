#pragma once

#include <cstdint>

namespace trv::posix {

// The bytes a connected TCP socket has moved so far, as the kernel counts them: those it
// received and those of its own that the peer acknowledged. 0 for a socket the kernel tells
// nothing of (not connected, closed, or a kernel without these counters).
std::uint64_t BytesMovedOn(int socket);

}  // namespace trv::posix
