#pragma once

#include <cstddef>

namespace trv::server {

// The cores the calling thread may run on (at start, the process's): its CPU affinity as
// taskset, a service unit's CPUAffinity= or a container's cpuset restrict it, not every core
// of the machine. Where the affinity cannot be read, the machine's cores; at least 1.
std::size_t UsableCores();

// What a serving process sizes by its cores, where no setting says otherwise.
struct CoreSizes {
    std::size_t cores = 1;
    // Threads that read and write the connections: a quarter of the cores, 1 to 4.
    std::size_t ioThreads = 1;
    // Handlers (database work, password checks), and apart from them the handlers that
    // write: one each per core.
    std::size_t workerThreads = 1;
    std::size_t writerThreads = 1;
    // Database connections: two per core (a connection waits for the database as often as
    // it works), at most 64.
    std::size_t dbConnections = 2;
    // Full password hashes at once: one per core, each taking its core and its memory.
    std::size_t concurrentHashes = 1;
};

CoreSizes SizesForCores(std::size_t cores);
// SizesForCores(UsableCores()).
CoreSizes DefaultCoreSizes();

}  // namespace trv::server
