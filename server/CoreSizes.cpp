#include "CoreSizes.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <thread>

namespace trv::server {

namespace {

std::size_t MachineCores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t UsableCores() {
#ifdef __linux__
    // The kernel refuses a set smaller than its own mask (EINVAL), which on a machine of
    // more than CPU_SETSIZE cores the fixed cpu_set_t is: grow the set until it fits.
    for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int result = sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? static_cast<std::size_t>(count) : MachineCores();
        if (error != EINVAL) break;
    }
#endif
    return MachineCores();
}

CoreSizes SizesForCores(std::size_t cores) {
    constexpr std::size_t kIoCoresEach = 4;
    constexpr std::size_t kMostIoThreads = 4;
    constexpr std::size_t kConnectionsPerCore = 2;
    constexpr std::size_t kMostConnections = 64;
    CoreSizes sizes;
    sizes.cores = std::max<std::size_t>(1, cores);
    sizes.ioThreads = std::clamp<std::size_t>(sizes.cores / kIoCoresEach, 1, kMostIoThreads);
    sizes.workerThreads = sizes.cores;
    sizes.writerThreads = sizes.cores;
    sizes.dbConnections = std::min(kConnectionsPerCore * sizes.cores, kMostConnections);
    sizes.concurrentHashes = sizes.cores;
    return sizes;
}

CoreSizes DefaultCoreSizes() {
    return SizesForCores(UsableCores());
}

}  // namespace trv::server
