#include "exchange/TransferDisplay.h"

#include <gtest/gtest.h>

#include <thread>

#include "FakePlatform.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Names = std::vector<std::string>;

class TransferDisplayTest : public ::testing::Test {
  protected:
    Names stepNames() const {
        Names names;
        for (const WindowEvent& step : windows.eventsOf("transfer")) names.push_back(step.text);
        return names;
    }

    FakeClock clock;
    ScriptedWindows windows{clock};
};

// A request that only lists (no file yet) opens the window once it has lasted a moment, and
// then shows its bytes of their total; before that, nothing is shown, so a quick poll
// flashes no window. Bytes are never steps.
TEST_F(TransferDisplayTest, AListRequestOpensTheWindowOnlyAfterAMoment) {
    {
        TransferDisplay display(windows, clock, "Receiving files from TRV");
        display.moved({0, 0, 1000, 15'000'000});
        EXPECT_TRUE(windows.transferViews.empty());
        clock.advance(TransferDisplay::kMoment);
        display.moved({0, 0, 2000, 15'000'000});
        ASSERT_EQ(windows.transferViews.size(), 1u);
        EXPECT_EQ(windows.transferViews[0].bytes, 2000u);
        EXPECT_EQ(windows.transferViews[0].bytesTotal, 15'000'000u);
        EXPECT_FALSE(windows.transferViews[0].step);
        display.storing("PRICES.DAT", 1, 0);
        // The confirmation after the store does not replace the list's bytes.
        display.confirming();
        display.moved({40, 40, 2, 2});
        EXPECT_EQ(windows.transferViews.back().bytes, 2000u);
    }
    EXPECT_EQ(windows.kinds(), (Names{"transfer", "transfer-closed"}));
}

// However the bytes of an upload arrive (all in one piece, or not told at all), every file
// is shown once, in order: the steps do not depend on the line.
TEST_F(TransferDisplayTest, EveryFileOfAnUploadIsShownOnceInOrder) {
    struct Case {
        const char* name;
        std::vector<TransferCount> counts;
    };
    for (const Case& c :
         {Case{"in one piece", {{0, 300, 0, 0}, {300, 300, 0, 0}}},
          Case{"a piece per file", {{50, 300, 0, 0}, {150, 300, 0, 0}, {250, 300, 0, 0}}},
          Case{"never told", {}}}) {
        SCOPED_TRACE(c.name);
        windows.events.clear();
        {
            TransferDisplay display(windows, clock, "Sending orders to TRV");
            display.sendingFiles({"A1", "B2", "C3"}, {12, 100, 200}, 300);
            for (const TransferCount& count : c.counts) display.moved(count);
            display.allSent();
        }
        EXPECT_EQ(stepNames(), (Names{"A1", "B2", "C3"}));
        EXPECT_EQ(windows.kinds().back(), "transfer-closed");
    }
}

// A list stored as it arrives names its files on the request's thread: they reach the window
// on the program's thread, at its next count or when the display goes, each once in order.
TEST_F(TransferDisplayTest, FilesStoredOnARequestsThreadAreShownOnTheProgramsThreadInOrder) {
    {
        TransferDisplay display(windows, clock, "Receiving files from TRV");
        std::thread request([&] {
            display.storing("A.DAT", 1, 0);
            display.storing("B.DAT", 2, 0);
        });
        request.join();
        EXPECT_TRUE(windows.events.empty()) << "the windows were touched off their thread";
        display.moved({0, 0, 500, 1000});
        EXPECT_EQ(stepNames(), (Names{"A.DAT", "B.DAT"}));
        std::thread last([&] { display.storing("C.DAT", 3, 0); });
        last.join();
    }
    EXPECT_EQ(stepNames(), (Names{"A.DAT", "B.DAT", "C.DAT"}));
    EXPECT_EQ(windows.kinds().back(), "transfer-closed");
}

TEST_F(TransferDisplayTest, AnUploadWithoutFilesIsShownAsOneStep) {
    {
        TransferDisplay display(windows, clock, "Sending orders to TRV");
        display.sendingFiles({}, {}, 25);
        display.allSent();
    }
    ASSERT_EQ(windows.eventsOf("transfer").size(), 1u);
    EXPECT_EQ(windows.eventsOf("transfer")[0].step, 0);
    EXPECT_EQ(windows.kinds().back(), "transfer-closed");
}

}  // namespace
}  // namespace trv::test
