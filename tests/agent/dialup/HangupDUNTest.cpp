#include <gtest/gtest.h>

#include "DialUpFixture.h"
#include "rassim/ErrorTexts.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Calls = std::vector<std::string>;

// A connection of this run, dialled on the service's entry.
void DialServiceEntry(DialUpFixture& dialUp) {
    dialUp.addEntry("TRV RAS", "");
    dialUp.run.settings.ConnectionType = "RAS";
    dialUp.run.settings.DUNName = "TRV RAS";
    ASSERT_EQ(dialUp.dial(), -1);
    dialUp.service.calls.clear();
}

TEST(HangupDUN, BeforeAnyDialCallsNothing) {
    DialUpFixture dialUp;
    dialUp.dialUp.HangupDUN();
    EXPECT_TRUE(dialUp.service.calls.empty());
}

TEST(HangupDUN, WaitsUntilTheServiceLetsGoAndASecondCallEndsAfterOneQuery) {
    DialUpFixture dialUp([](auto& settings) { settings.hangupQueries = 2; });
    DialServiceEntry(dialUp);
    const RasHandle handle = dialUp.dialUp.hRasConn();

    dialUp.dialUp.HangupDUN();
    EXPECT_EQ(dialUp.service.calls,
              (Calls{"RasHangUpA", "RasGetConnectStatusA 288", "RasGetConnectStatusA 288",
                     "RasGetConnectStatusA 288"}));

    dialUp.service.calls.clear();
    dialUp.dialUp.HangupDUN();
    EXPECT_EQ(dialUp.service.calls, (Calls{"RasHangUpA", "RasGetConnectStatusA 288"}));
    EXPECT_EQ(dialUp.dialUp.hRasConn(), handle);  // the handle is kept
    EXPECT_EQ(dialUp.log(), "");
}

TEST(HangupDUN, GivesUpAfterThirtySecondsOnAServiceThatNeverLetsGoAndLogsIt) {
    DialUpFixture dialUp([](auto& settings) { settings.hangupQueries = -1; });
    DialServiceEntry(dialUp);
    const int eventPasses = dialUp.fakes.windows.processEventsCalls;

    dialUp.dialUp.HangupDUN();

    EXPECT_GE(dialUp.fakes.clock.sleptFor, std::chrono::seconds(30));
    EXPECT_LT(dialUp.fakes.clock.sleptFor, std::chrono::seconds(31));
    EXPECT_NE(dialUp.log().find("30 seconds after it was hung up; the agent stopped waiting."),
              std::string::npos);
    // The wait never lets window events in.
    EXPECT_EQ(dialUp.fakes.windows.processEventsCalls, eventPasses);
}

struct StatusSizeCase {
    std::vector<std::uint32_t> accepted;
    Calls queries;  // the status queries of the wait's one pass that finds the handle gone
};

void PrintTo(const StatusSizeCase& c, std::ostream* out) {
    *out << "accepted " << ::testing::PrintToString(c.accepted);
}

class ConnectStatusSize : public ::testing::TestWithParam<StatusSizeCase> {};

TEST_P(ConnectStatusSize, TheFirstSizeTheServiceAcceptsAnswers) {
    DialUpFixture dialUp([](auto& settings) {
        settings.connStatusSizes = GetParam().accepted;
        settings.hangupQueries = 0;
    });
    DialServiceEntry(dialUp);

    dialUp.dialUp.HangupDUN();

    Calls expected{"RasHangUpA"};
    expected.insert(expected.end(), GetParam().queries.begin(), GetParam().queries.end());
    EXPECT_EQ(dialUp.service.calls, expected);
}

// A refused size costs one query and the next smaller one follows: with only 64 accepted, 288 and
// 160 are tried first.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConnectStatusSize,
    ::testing::Values(StatusSizeCase{{288, 160, 64}, {"RasGetConnectStatusA 288"}},
                      StatusSizeCase{{160, 64},
                                     {"RasGetConnectStatusA 288", "RasGetConnectStatusA 160"}},
                      StatusSizeCase{{64},
                                     {"RasGetConnectStatusA 288", "RasGetConnectStatusA 160",
                                      "RasGetConnectStatusA 64"}}));

TEST(RASErrorText, TheServiceSpeaksAbove600AndTheSystemUpTo600) {
    DialUpFixture dialUp;
    EXPECT_EQ(dialUp.dialUp.RASErrorText(691), rassim::ErrorText(691));
    EXPECT_EQ(dialUp.dialUp.RASErrorText(623), rassim::ErrorText(623));
    EXPECT_EQ(dialUp.dialUp.RASErrorText(999), "") << "a code the service has no text for";
    // Up to 600 the operating system's own texts, whatever their wording on this system.
    for (std::int32_t code : {5, 2, 600, -3}) {
        EXPECT_EQ(dialUp.dialUp.RASErrorText(code), dialUp.messages.messageText(code)) << code;
    }
    for (std::int32_t code : {5, 2}) {
        const std::string text = dialUp.dialUp.RASErrorText(code);
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    }
}

}  // namespace
}  // namespace trv::test
