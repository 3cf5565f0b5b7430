#include "headless/BoundedOutput.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "headless/Transcript.h"

namespace trv::headless {
namespace {

using std::chrono::milliseconds;

// A reader of standard output that takes lines until it is told to stop taking them, then
// blocks every write until the test ends (a pipe nobody reads), or fails them (a reader
// that is gone).
class Reader {
  public:
    enum class Then { Block, Fail };

    explicit Reader(Then then) : then_(then) {}
    ~Reader() { release(); }

    BoundedOutput::Write write() {
        return [this](std::string_view bytes) {
            std::unique_lock lock(mutex_);
            ++calls_;
            if (taking_) {
                lines_.emplace_back(bytes);
                return true;
            }
            if (then_ == Then::Fail) return false;
            released_.wait(lock, [this] { return isReleased_; });
            return false;
        };
    }
    void stopTaking() {
        std::lock_guard lock(mutex_);
        taking_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            isReleased_ = true;
        }
        released_.notify_all();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    Then then_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    bool taking_ = true;
    std::vector<std::string> lines_;
    int calls_ = 0;
};

class BoundedOutputCase : public ::testing::TestWithParam<Reader::Then> {};

// Lines go out in order while the reader takes them; the first it does not take is dropped
// after the bound (or at once, when the write fails), and every later one without a write.
TEST_P(BoundedOutputCase, DropsWhatTheReaderDoesNotTakeAndNeverWaitsAgain) {
    Reader reader(GetParam());
    {
        BoundedOutput output(reader.write(), milliseconds(200));
        EXPECT_TRUE(output.writeLine("one\n"));
        EXPECT_TRUE(output.writeLine("two\n"));
        reader.stopTaking();
        EXPECT_FALSE(output.writeLine("three\n"));
        EXPECT_FALSE(output.writeLine("four\n"));
        EXPECT_EQ(reader.calls(), 3) << "a dropped output writes nothing more";
    }  // ends with its writing thread still blocked (Block) or idle (Fail)
    EXPECT_EQ(reader.lines(), (std::vector<std::string>{"one\n", "two\n"}));
}

INSTANTIATE_TEST_SUITE_P(Readers, BoundedOutputCase,
                         ::testing::Values(Reader::Then::Block, Reader::Then::Fail));

// The output that drops a line is told of once, whatever follows.
TEST(Transcript, TellsTheFirstDroppedLineOnce) {
    Reader reader(Reader::Then::Fail);
    BoundedOutput output(reader.write(), milliseconds(200));
    Transcript transcript(output);
    std::vector<std::string> told;
    transcript.tellDropsTo([&](const std::string& text) { told.push_back(text); });
    transcript.write({{"ui", "progress"}, {"step", 0LL}});
    reader.stopTaking();
    transcript.write({{"ui", "progress"}, {"step", 1LL}});
    transcript.write({{"ui", "unload-all"}});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("standard output"), std::string::npos) << told[0];
    EXPECT_EQ(reader.lines(), std::vector<std::string>{"{\"ui\":\"progress\",\"step\":0}\n"});
}

}  // namespace
}  // namespace trv::headless
