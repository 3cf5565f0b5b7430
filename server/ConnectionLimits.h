#pragma once

#include <chrono>
#include <cstddef>

namespace trv::server {

// What one connection, and all of them together, may take of the server. Connections cost
// no thread: a few I/O threads serve them all, and handlers run on a pool of workers, so
// these bound memory and time, not threads.
struct ConnectionLimits {
    // Workers that run handlers (database work, password checks); 0: one per core.
    std::size_t workerThreads = 0;
    // Threads that run the handlers of requests that write (see RequestHandler::Admission);
    // 0: as many as workers. A write may wait long for its turn (SQLite writes one
    // transaction at a time, and a commit waits for the disk): on threads of their own,
    // writes that wait never leave the reads without a worker.
    std::size_t writerThreads = 0;
    // Threads that read and write the connections; 0: a few, by the number of cores.
    std::size_t ioThreads = 0;
    // From the first byte of a request to the end of its head; for a request without the
    // service account, to the end of its body as well. Only the agent (which holds the
    // account) may send a body slowly, e.g. over a dial-up line.
    std::chrono::milliseconds requestHead{10'000};
    // The longest wait for the next bytes of a request, or for room to send the answer.
    std::chrono::milliseconds readIdle{10'000};
    std::chrono::milliseconds writeIdle{10'000};
    // How long a connection may sit between requests, and how many requests it may carry.
    // An agent polls every 30 s; a connection kept longer than that carries its whole run
    // (and, over https, one handshake).
    std::chrono::milliseconds keepAliveIdle{90'000};
    std::size_t requestsPerConnection = 1000;
    // Connections open at once; more wait in the listening queue.
    std::size_t maxConnections = 50'000;
    // A request head: its bytes and its lines (answered 431 beyond either).
    std::size_t headBytes = 32 * 1024;
    std::size_t headLines = 100;
    // A body: with the service account (an upload), and without it (a browser's form).
    std::size_t bodyBytes = 64 * 1024 * 1024;
    std::size_t bodyBytesWithoutAccount = 64 * 1024;
    // The bodies being received at once may hold this much together; a request that would
    // pass it is answered 503 (the agent sends it again on its next poll).
    std::size_t bodyMemoryBudget = 256 * 1024 * 1024;
};

}  // namespace trv::server
