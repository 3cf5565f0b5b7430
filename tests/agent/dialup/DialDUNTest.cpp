/*
 * Checks dialling against a simulated Windows Remote Access Service. A test adjusts the run's
 * settings or the simulator, calls dial() and compares the dialled structure, the progress steps,
 * the reports and the recorded service calls. dial() gives -1 on success and the agent's exit code
 * once a failure has been reported. The main themes are which entry and credentials are used, how
 * the size of the dial structure is found by trying sizes from newest to oldest, and how a refused
 * dial is cleaned up. The last tests build the structure without dialling.
 */
#include <gtest/gtest.h>

#include "DialUpFixture.h"
#include "ErrorReport.h"
#include "rassim/ErrorTexts.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Calls = std::vector<std::string>;

// The newest dial structure of this build: 1060 bytes, 1064 in a 64-bit Windows build.
const std::uint32_t kNewestDialSize = ras::kDialParamsLayouts[0].size;
// Recorded calls carry the structure size as text after the function name, so the expected lists
// are put together with this string.
const std::string kNewest = std::to_string(kNewestDialSize);

// Follows the service's own text in the description of each failed dial expected here.
const std::string kBusyAdvice =
    "\r\n\r\nPlease note:  The line may be busy.  Please try again later.  You may also want to "
    "try restarting your modem.";

TEST(DialDUN, AnIspRunWithoutEntryNameSetsUpTheServiceEntryAndDialsItWithTheServiceAccount) {
    DialUpFixture dialUp;

    EXPECT_EQ(dialUp.dial(), -1);

    // The new connection type and entry name must reach both the running settings and the ini
    // file, so that a later run finds them.
    EXPECT_EQ(dialUp.run.settings.ConnectionType, "RAS");
    EXPECT_EQ(dialUp.run.settings.DUNName, "TRV RAS");
    EXPECT_EQ(dialUp.iniValue("ConnectionType"), "RAS");
    EXPECT_EQ(dialUp.iniValue("DUNName"), "TRV RAS");
    const std::string phonebook = dialUp.allUsersPhonebook();
    EXPECT_NE(phonebook.find("[TRV RAS]\r\n"), std::string::npos);
    EXPECT_NE(phonebook.find("PhoneNumber=18005550100\r\n"), std::string::npos);
    EXPECT_NE(phonebook.find("DEVICE=modem\r\n"), std::string::npos);
    EXPECT_NE(phonebook.find("IpNameAssign=2\r\n"), std::string::npos);

    // Has to be an ASSERT: the next line dereferences the result, which is empty when nothing was
    // dialled.
    ASSERT_TRUE(dialUp.simulator.lastDial());
    const auto& dial = *dialUp.simulator.lastDial();
    EXPECT_EQ(dial.entryName, "TRV RAS");
    EXPECT_EQ(dial.userName, "TRVUSER");
    EXPECT_EQ(dial.password, "service-secret");
    EXPECT_EQ(dial.domain, "halvorne");
    // The number stays empty in the structure because RAS then takes it from the phonebook entry,
    // where it was written above.
    EXPECT_EQ(dial.phoneNumber, "");
    EXPECT_EQ(dial.size, kNewestDialSize);

    // The middle step tells the two ways apart: 2 when dialling with the service account, 3 when
    // dialling with what is stored with the dealer's entry. Both end with 4.
    EXPECT_EQ(dialUp.progressSteps(), (std::vector<int>{2, 4}));
    EXPECT_NE(dialUp.dialUp.hRasConn(), 0u);
    // Not an NT-class system here: no phonebook listing, no edit.
    EXPECT_EQ(dialUp.service.calls,
              (Calls{"RasGetEntryPropertiesA", "RasSetEntryPropertiesA 2088",
                     "RasGetEntryDialParamsA " + kNewest, "RasDialA " + kNewest}));
    EXPECT_TRUE(dialUp.messageBoxes().empty());
    // The service password appears in none of the files the run leaves behind.
    EXPECT_EQ(dialUp.log().find("service-secret"), std::string::npos);
    EXPECT_EQ(dialUp.folder.read("rassim/rassim.log").find("service-secret"), std::string::npos);
}

TEST(DialDUN, RasWithAnotherEntryDialsThatEntryWithTheServiceAccount) {
    DialUpFixture dialUp;
    // The entry is in the user's own phonebook, so it can be dialled without any set-up. The
    // connection type below is in lower case on purpose.
    dialUp.addEntry("Dealer Line", dialUp.folder.file("rassim/User/rasphone.pbk"));
    dialUp.run.settings.ConnectionType = "ras";
    dialUp.run.settings.DUNName = "Dealer Line";
    dialUp.run.serviceAccount.User = "svc";
    dialUp.run.serviceAccount.Domain = "corp";

    EXPECT_EQ(dialUp.dial(), -1);

    const auto& dial = *dialUp.simulator.lastDial();
    EXPECT_EQ(dial.entryName, "Dealer Line");
    EXPECT_EQ(dial.userName, "svc");
    EXPECT_EQ(dial.password, "service-secret");
    EXPECT_EQ(dial.domain, "corp");
    EXPECT_EQ(dialUp.progressSteps(), (std::vector<int>{2, 4}));
    // No entry properties are read or written, because a named entry is used as it is.
    EXPECT_EQ(dialUp.service.calls,
              (Calls{"RasGetEntryDialParamsA " + kNewest, "RasDialA " + kNewest}));
    EXPECT_EQ(dialUp.iniValue("DUNName"), "");  // nothing set up, nothing stored
}

TEST(DialDUN, IspDialsTheDealersEntryWithWhatIsStoredWithIt) {
    DialUpFixture dialUp;
    dialUp.addEntry("My Provider", "");
    // These credentials differ from the service account's, so the checks below show which of the
    // two was dialled.
    dialUp.simulator.storeDialParams("My Provider", "dealer7", "isp-pass", "");
    dialUp.run.settings.ConnectionType = "Isp";
    dialUp.run.settings.DUNName = "My Provider";

    EXPECT_EQ(dialUp.dial(), -1);

    const auto& dial = *dialUp.simulator.lastDial();
    EXPECT_EQ(dial.entryName, "My Provider");
    EXPECT_EQ(dial.userName, "dealer7");
    EXPECT_EQ(dial.password, "isp-pass");
    EXPECT_EQ(dialUp.progressSteps(), (std::vector<int>{3, 4}));
}

TEST(DialDUN, IspWithAMissingEntryFailsAsADialWithTheServicesText) {
    DialUpFixture dialUp;
    dialUp.run.settings.DUNName = "Gone";

    EXPECT_EQ(dialUp.dial(), agent_exit::kFailureReported);

    // All three sizes were tried; the last structure is dialled and refused.
    EXPECT_EQ(dialUp.service.calls[0], "RasGetEntryDialParamsA " + kNewest);
    // A missing entry makes the service refuse at every size, but that does not stop the dial. The
    // failure then comes from RasDialA, so the dealer sees the service's own text for it.
    EXPECT_EQ(dialUp.service.calls[2], "RasGetEntryDialParamsA 816");
    EXPECT_EQ(dialUp.service.calls[3], "RasDialA 816");
    ASSERT_EQ(dialUp.messageBoxes().size(), 1u);
    EXPECT_NE(dialUp.messageBoxes()[0].text.find(
                  "Description = Error in connecting: " +
                  std::string(rassim::ErrorText(ras::kCannotFindPhonebookEntry)) + kBusyAdvice),
              std::string::npos);
}

TEST(DialDUN, ARefusedDialIsHungUpReportedWithTheServicesTextAndEndsTheAgent) {
    DialUpFixture dialUp([](auto& settings) { settings.dialResult = 691; });

    EXPECT_EQ(dialUp.dial(), agent_exit::kFailureReported);

    const std::string description =
        "Error in connecting: " + std::string(rassim::ErrorText(691)) + kBusyAdvice;
    // Guards the comparison below: with an empty text, a report lacking the service's explanation
    // would pass as well.
    EXPECT_FALSE(rassim::ErrorText(691).empty());
    ASSERT_EQ(dialUp.messageBoxes().size(), 1u);
    EXPECT_EQ(dialUp.messageBoxes()[0].style, 16);
    EXPECT_EQ(dialUp.messageBoxes()[0].title, "TRV");
    EXPECT_EQ(dialUp.messageBoxes()[0].text,
              "\r\nError occured at 12/14/2026 10:58:03 AM\r\nSource = DialDUN\r\nNumber=691"
              "\r\nDescription = " +
                  description + "\r\n");
    // The log and the message box must carry exactly the same report.
    EXPECT_EQ(dialUp.log(), dialUp.messageBoxes()[0].text);

    // The failed dial's handle was hung up before the report, and the report's own hang-up
    // found it gone at once.
    const Calls& calls = dialUp.service.calls;
    const Calls afterDial(std::find(calls.begin(), calls.end(), "RasDialA " + kNewest) + 1,
                          calls.end());
    // The first hang-up needs two status checks before the handle is gone, the second just one.
    // The error text is fetched between them, after the line has been released.
    EXPECT_EQ(afterDial,
              (Calls{"RasHangUpA", "RasGetConnectStatusA 288", "RasGetConnectStatusA 288",
                     "RasGetErrorStringA", "RasHangUpA", "RasGetConnectStatusA 288"}));
    ras::Buffer status(288, 0);
    // RAS structures state their own size in their first field, and the service checks it before
    // filling them.
    ras::PutSize(status, 288);
    EXPECT_EQ(dialUp.simulator.RasGetConnectStatusA(dialUp.dialUp.hRasConn(), status),
              ras::kInvalidHandle);
}

// One simulated service: the structure sizes it takes, and the calls that dialling it must
// produce. A size that is missing from the first list must show up as one more probe in the
// second.
struct DialSizeCase {
    std::vector<std::uint32_t> accepted;
    Calls probes;  // the calls up to and including the dial
};

void PrintTo(const DialSizeCase& c, std::ostream* out) {
    *out << "accepted " << ::testing::PrintToString(c.accepted);
}

class DialParamsSize : public ::testing::TestWithParam<DialSizeCase> {};

TEST_P(DialParamsSize, TheFirstSizeTheServiceAcceptsIsDialled) {
    // The change is applied while the fixture is being built, so the simulator has its sizes
    // before the first probe.
    DialUpFixture dialUp([](auto& settings) { settings.dialParamsSizes = GetParam().accepted; });
    // The entry exists, so a probe can fail only because of its size. With type and name already
    // set, no set-up calls come before the probes.
    dialUp.addEntry("TRV RAS", "");
    dialUp.run.settings.ConnectionType = "RAS";
    dialUp.run.settings.DUNName = "TRV RAS";

    EXPECT_EQ(dialUp.dial(), -1);
    EXPECT_EQ(dialUp.service.calls, GetParam().probes);
    EXPECT_EQ(dialUp.simulator.lastDial()->entryName, "TRV RAS");
}

// The search stops at the first size accepted. With 1052 and 816 accepted, the newest size is
// refused, 1052 is taken and dialled, and 816 is not tried.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DialParamsSize,
    ::testing::Values(DialSizeCase{{kNewestDialSize, 1052, 816},
                                   {"RasGetEntryDialParamsA " + kNewest, "RasDialA " + kNewest}},
                      DialSizeCase{{1052, 816},
                                   {"RasGetEntryDialParamsA " + kNewest,
                                    "RasGetEntryDialParamsA 1052", "RasDialA 1052"}},
                      DialSizeCase{
                          {816},
                          {"RasGetEntryDialParamsA " + kNewest, "RasGetEntryDialParamsA 1052",
                           "RasGetEntryDialParamsA 816", "RasDialA 816"}}));

// Unlike a missing entry, a refusal of every size leaves no structure to dial with, so RasDialA
// must not appear and the connection handle stays 0.
TEST(DialDUN, AServiceThatAcceptsNoDialStructureIsReportedWithoutDialling) {
    DialUpFixture dialUp([](auto& settings) { settings.dialParamsSizes = {}; });
    dialUp.run.settings.ConnectionType = "RAS";
    dialUp.run.settings.DUNName = "TRV RAS";

    EXPECT_EQ(dialUp.dial(), agent_exit::kFailureReported);

    EXPECT_EQ(dialUp.service.calls,
              (Calls{"RasGetEntryDialParamsA " + kNewest, "RasGetEntryDialParamsA 1052",
                     "RasGetEntryDialParamsA 816"}));
    EXPECT_EQ(dialUp.progressSteps(), (std::vector<int>{2, 4}));
    EXPECT_NE(dialUp.log().find("Source = DialDUN-BuildDialParams\r\nNumber=632\r\n"),
              std::string::npos);
    // The report lists the sizes tried, which tells a maintainer what the service was offered.
    EXPECT_NE(dialUp.log().find("structures (" + kNewest + ", 1052 and 816 bytes)"),
              std::string::npos);
    EXPECT_EQ(dialUp.dialUp.hRasConn(), 0u);
}

TEST(BuildDialParams, TextsLongerThanTheirFieldsKeepTheTerminatingNul) {
    DialUpFixture dialUp;
    // Each text is longer than its field: 300 characters are cut to 256, and the domain's 40 to
    // 15, which leaves one byte for the NUL.
    DialParams params;
    params.entryName = std::string(300, 'e');
    params.userName = std::string(300, 'u');
    params.password = std::string(300, 'p');
    params.domain = std::string(40, 'd');
    params.subEntry = 2;
    params.callbackId = 7;

    ras::Buffer structure;
    ASSERT_TRUE(dialUp.dialUp.BuildDialParams(params, structure));

    ASSERT_EQ(structure.size(), kNewestDialSize);
    const auto& layout = ras::kDialParamsLayouts[0];
    EXPECT_EQ(ras::GetText(structure, layout.entryName), std::string(256, 'e'));
    EXPECT_EQ(ras::GetText(structure, layout.userName), std::string(256, 'u'));
    EXPECT_EQ(ras::GetText(structure, layout.password), std::string(256, 'p'));
    EXPECT_EQ(ras::GetText(structure, layout.domain), std::string(15, 'd'));
    // Checks the sixteenth byte itself, since reading the text back would not show how the field
    // ends.
    EXPECT_EQ(structure[layout.domain.offset + 15], 0);
    // The sub-entry and callback fields are optional in a layout, hence the dereference; the
    // newest layout has both.
    EXPECT_EQ(ras::GetWord(structure, *layout.subEntry), 2u);
    EXPECT_EQ(ras::GetWord(structure, *layout.callbackId), 7u);
}

TEST(BuildDialParams, TextsGoToTheServiceInTheRunsCodePage) {
    DialUpFixture dialUp;
    DialParams params;
    params.userName = "Jos\xC3\xA9";  // "José" in UTF-8

    ras::Buffer structure;
    ASSERT_TRUE(dialUp.dialUp.BuildDialParams(params, structure));
    // The two UTF-8 bytes C3 A9 become the single byte E9, so a text can be shorter in the
    // structure than in the program.
    EXPECT_EQ(ras::GetText(structure, ras::kDialParamsLayouts[0].userName), "Jos\xE9");
}

}  // namespace
}  // namespace trv::test
