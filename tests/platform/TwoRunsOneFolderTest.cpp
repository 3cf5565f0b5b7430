// Two runs storing into one folder: a run that starts while another's store is in flight
// must leave the other's temporary files alone, and a store whose temporary file vanished
// names that file, not the one it was to become.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "FakePlatform.h"
#include "platform/NativeBackends.h"
#include "shared/TemporaryFiles.h"

namespace trv::test {
namespace {

constexpr int kFiles = 200;

std::vector<std::string> TemporariesIn(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryFileName(name)) names.push_back(name);
    }
    return names;
}

// The first run: a child process storing kFiles acknowledgements into `acks`, stopped while
// all of them wait under temporary names.
class StoreInFlight {
  public:
    explicit StoreInFlight(const TempFolder& acks) : acks_(acks) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string errors = output_.file("stderr");
            if (!std::freopen(errors.c_str(), "w", stderr)) ::_exit(101);
            ::execl(TRV_STORE_IN_FLIGHT, TRV_STORE_IN_FLIGHT, acks.path().c_str(),
                    std::to_string(kFiles).c_str(), static_cast<char*>(nullptr));
            ::_exit(102);
        }
        int status = 0;
        stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~StoreInFlight() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool stopped() const { return stopped_; }

    // Lets the store go on; its exit code.
    int finish() {
        ::kill(pid_, SIGCONT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        finished_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string errors() const { return output_.read("stderr"); }

    void expectEveryFileStored() const {
        for (int i = 1; i <= kFiles; ++i) {
            const std::string name = std::to_string(1000000 + i).substr(1);
            ASSERT_TRUE(acks_.exists("R" + name + ".ACK")) << "R" << name << ".ACK is lost";
            EXPECT_EQ(acks_.read("R" + name + ".ACK"), "acknowledgement " + name + "\r\n");
        }
    }

  private:
    const TempFolder& acks_;
    TempFolder output_;
    pid_t pid_ = -1;
    bool stopped_ = false;
    bool finished_ = false;
};

TEST(TwoRunsOneFolder, ASecondRunLeavesTheFilesOfAStoreInFlightAlone) {
    TempFolder acks;
    StoreInFlight first(acks);
    ASSERT_TRUE(first.stopped());
    ASSERT_EQ(TemporariesIn(acks).size(), static_cast<std::size_t>(kFiles));

    // The second run starts now and stores into the same folder.
    MakeFileSystem("Parcelon")->writeFilesDurably({{acks.file("S000001.ACK"), "second\r\n"}});
    EXPECT_EQ(TemporariesIn(acks).size(), static_cast<std::size_t>(kFiles));

    EXPECT_EQ(first.finish(), 0) << first.errors();
    first.expectEveryFileStored();
    EXPECT_EQ(acks.read("S000001.ACK"), "second\r\n");
    EXPECT_EQ(TemporariesIn(acks), std::vector<std::string>{});

    // With both runs over, a run that finds a leftover removes it.
    acks.write(".trv-0123456789az.tmp", "partial");
    std::filesystem::last_write_time(
        acks.file(".trv-0123456789az.tmp"),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    MakeFileSystem("Parcelon")->writeFilesDurably({{acks.file("S000002.ACK"), "third\r\n"}});
    EXPECT_EQ(TemporariesIn(acks), std::vector<std::string>{});
}

TEST(TwoRunsOneFolder, AStoreWhoseTemporaryFileVanishedNamesIt) {
    TempFolder acks;
    StoreInFlight first(acks);
    ASSERT_TRUE(first.stopped());
    const std::vector<std::string> temporaries = TemporariesIn(acks);
    for (const std::string& name : temporaries) std::filesystem::remove(acks.file(name));

    EXPECT_EQ(first.finish(), 1);
    const std::string errors = first.errors();
    EXPECT_NE(errors.find("File not found: " + acks.path() + "/.trv-"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(".tmp, written for " + acks.file("R000001.ACK")), std::string::npos)
        << errors;
}

}  // namespace
}  // namespace trv::test
