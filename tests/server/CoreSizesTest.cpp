#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CoreSizes.h"
#include "ServerProcess.h"
#include "TestDatabase.h"

namespace trv::server {
namespace {

// The CPUs this test may run on, lowest first.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// What `read` gives on a thread of its own that may run on `cpus` only (the test's own
// threads keep their affinity).
template <class Read>
auto OnCpus(const std::vector<int>& cpus, Read read) {
    decltype(read()) result{};
    std::thread thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("affinity");
        result = read();
    });
    thread.join();
    return result;
}

TEST(CoreSizesTest, TheUsableCoresFollowTheAffinityNotTheMachine) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(UsableCores(), allowed.size());
    EXPECT_EQ(OnCpus({allowed.front()}, UsableCores), 1u);
    EXPECT_EQ(OnCpus({allowed.front()}, [] { return DefaultCoreSizes().workerThreads; }), 1u);
    if (allowed.size() >= 2) {
        EXPECT_EQ(OnCpus({allowed[0], allowed[1]}, UsableCores), 2u);
        EXPECT_EQ(OnCpus({allowed[0], allowed[1]}, [] { return DefaultCoreSizes().dbConnections; }),
                  4u);
    }
}

TEST(CoreSizesTest, EachSizeFollowsTheCoresWithinItsBounds) {
    struct Case {
        std::size_t cores;
        std::size_t io, workers, connections;
    };
    for (const Case& c :
         {Case{0, 1, 1, 2}, Case{1, 1, 1, 2}, Case{2, 1, 2, 4}, Case{7, 1, 7, 14},
          Case{8, 2, 8, 16}, Case{15, 3, 15, 30}, Case{40, 4, 40, 64}, Case{256, 4, 256, 64}}) {
        const CoreSizes sizes = SizesForCores(c.cores);
        SCOPED_TRACE(c.cores);
        EXPECT_EQ(sizes.cores, std::max<std::size_t>(1, c.cores));
        EXPECT_EQ(sizes.ioThreads, c.io);
        EXPECT_EQ(sizes.workerThreads, c.workers);
        EXPECT_EQ(sizes.writerThreads, c.workers);
        EXPECT_EQ(sizes.dbConnections, c.connections);
        EXPECT_EQ(sizes.concurrentHashes, c.workers);
    }
}

std::size_t ThreadsOf(pid_t pid) {
    const auto tasks =
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A server pinned to fewer cores than the machine has (taskset, CPUAffinity=) starts the
// threads and opens the connections those cores can use, and says so.
TEST(CoreSizesTest, AServerPinnedToFewerCoresSizesItselfByThem) {
    const std::vector<int> allowed = AllowedCpus();
    test::TestDatabase oneCoreDb;
    test::ServerLaunch oneCore;
    oneCore.cpus = {allowed.front()};
    oneCore.errorLog = (oneCoreDb.folder() / "serve.log").string();
    test::ServerProcess onOne(TRV_SERVER_BINARY, {"--db", oneCoreDb.path()}, oneCore);
    if (allowed.size() >= 2) {
        test::TestDatabase twoCoresDb;
        test::ServerLaunch twoCores;
        twoCores.cpus = {allowed[0], allowed[1]};
        test::ServerProcess onTwo(TRV_SERVER_BINARY, {"--db", twoCoresDb.path()}, twoCores);
        // Every pool is started before the server says it listens: a second core adds one
        // worker and one writer, and (below four cores) no I/O thread.
        EXPECT_EQ(ThreadsOf(onTwo.pid()), ThreadsOf(onOne.pid()) + 2);
    }
    onOne.signal(SIGTERM);
    ASSERT_EQ(onOne.wait(), 0);
    const std::string log = ReadAll(oneCore.errorLog);
    EXPECT_NE(log.find("sized for 1 core: 1 I/O thread, 1 worker, 1 writer, up to 2 database "
                       "connections, 1 password hash at once"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace trv::server
