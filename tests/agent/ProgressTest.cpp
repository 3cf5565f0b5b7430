/*
 * Checks which progress steps reach the window and what they carry, with FakePlatform recording
 * each window event and event pass. The steps share one bar value and title, so their order
 * matters.
 */
#include "Progress.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"

namespace trv::test {
using namespace trv::agent;
namespace {

TEST(Progress, ShowsEachStepsValueAndTitleWhileActive) {
    FakePlatform fakes;
    Progress progress(fakes.windows);

    progress.ShowProgressStep(0);
    EXPECT_TRUE(fakes.windows.events.empty()) << "nothing before the run activates it";

    progress.setActive(true);
    progress.ShowProgressStep(2);
    progress.ShowProgressStep(3);
    progress.ShowProgressStep(9);   // unknown: bar and title stay, the window is shown
    fakes.windows.closeProgress();  // the dealer closed it
    progress.ShowProgressStep(4);   // the next step opens it again

    auto shown = fakes.windows.eventsOf("progress");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].value, 35);
    EXPECT_EQ(shown[0].title, "Updating RAS connection parameters.");
    EXPECT_EQ(shown[1].value, 35);
    EXPECT_EQ(shown[1].title, "Retrieving DUN connection parameters.");
    // The unknown step 9 is recorded under its own number, yet keeps the value and title step 3
    // left.
    EXPECT_EQ(shown[2].step, 9);
    EXPECT_EQ(shown[2].value, 35);
    EXPECT_EQ(shown[2].title, "Retrieving DUN connection parameters.");
    EXPECT_EQ(shown[3].title, "Dialing Dial-Up Networking connection.");
    EXPECT_EQ(progress.PBValue(), 65);
    EXPECT_TRUE(fakes.windows.progressLoaded);
    // Steps 2, 3, 9 and 4 make 28 passes, so step 0, called while inactive, made none.
    EXPECT_EQ(fakes.windows.processEventsCalls, 4 * 7) << "seven passes per step";

    progress.setActive(false);
    progress.ShowProgressStep(6);
    // Still four events: step 6 opened nothing.
    EXPECT_EQ(fakes.windows.eventsOf("progress").size(), 4u);
}

}  // namespace
}  // namespace trv::test
