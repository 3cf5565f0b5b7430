#include <gtest/gtest.h>

#include "DialUpFixture.h"
#include "ErrorReport.h"
#include "rassim/ErrorTexts.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Calls = std::vector<std::string>;

// The first number separates the NT family (2) from Windows 98 (1); the major and minor version
// follow. Only the NT family gets the phonebook edit.
constexpr OsVersion kWindowsNT4{2, 4, 0};
constexpr OsVersion kWindows2000{2, 5, 0};
constexpr OsVersion kWindows98{1, 4, 10};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The dealer's own phonebook, with the service's entry already in it under another letter
// case and with blanks, and settings in letter cases the service would not write.
const std::string kDealerPhonebook =
    "[Other ISP]\r\nipnameassign=2\r\nShowDialingProgress=0\r\n\r\n"
    "[ trv ras ]\r\nIPNAMEASSIGN=2\r\nshowmonitoricontaskbar=0\r\n"
    "ShowMonitorIconInTaskBar=0\r\nPhoneNumber=1\r\n";

TEST(CreateDUNEntry, OnNtTheTextsAreReplacedInEveryFileThatHoldsTheEntry) {
    for (OsVersion version : {kWindowsNT4, kWindows2000}) {
        DialUpFixture dialUp;
        dialUp.fakes.system.version = version;
        std::filesystem::create_directories(dialUp.folder.file("rassim/User"));
        dialUp.folder.write("rassim/User/rasphone.pbk", kDealerPhonebook);

        EXPECT_EQ(dialUp.dial(), -1);

        EXPECT_EQ(dialUp.userPhonebook(),
                  "[Other ISP]\r\nIpNameAssign=1\r\nShowDialingProgress=1\r\n\r\n"
                  "[ trv ras ]\r\nIpNameAssign=1\r\nshowmonitoricontaskbar=0\r\n"
                  "ShowMonitorIconInTaskBar=1\r\nPhoneNumber=1");
        const std::string allUsers = dialUp.allUsersPhonebook();
        EXPECT_TRUE(Contains(allUsers, "IpNameAssign=1\r\n"));
        EXPECT_TRUE(Contains(allUsers, "ShowMonitorIconInTaskBar=1\r\n"));
        EXPECT_TRUE(Contains(allUsers, "ShowDialingProgress=1\r\n"));
        EXPECT_FALSE(Contains(allUsers, "=2\r\n"));
        EXPECT_FALSE(Contains(allUsers, "ShowDialingProgress=0"));
        EXPECT_FALSE(allUsers.ends_with("\r\n\r\n"));  // the last (empty) line lost its break
        EXPECT_EQ(dialUp.service.calls[2], "RasEnumEntriesA 532");
        EXPECT_EQ(dialUp.iniValue("DUNName"), "TRV RAS");
        EXPECT_EQ(dialUp.simulator.lastDial()->entryName, "TRV RAS");
    }
}

TEST(CreateDUNEntry, OlderSystemsGetTheEntryButNoPhonebookEdit) {
    DialUpFixture dialUp;
    dialUp.fakes.system.version = kWindows98;

    EXPECT_EQ(dialUp.dial(), -1);

    EXPECT_TRUE(Contains(dialUp.allUsersPhonebook(), "IpNameAssign=2\r\n"));
    EXPECT_TRUE(dialUp.allUsersPhonebook().ends_with("\r\n\r\n"));
    for (const auto& call : dialUp.service.calls) EXPECT_FALSE(call.starts_with("RasEnumEntriesA"));
}

struct EntryNameSizeCase {
    std::vector<std::uint32_t> accepted;
    Calls listing;
    bool edited;  // only the 532-byte form names the files
};

void PrintTo(const EntryNameSizeCase& c, std::ostream* out) {
    *out << "accepted " << ::testing::PrintToString(c.accepted);
}

class EntryNameSize : public ::testing::TestWithParam<EntryNameSizeCase> {};

TEST_P(EntryNameSize, TheFirstAcceptedFormListsTheEntries) {
    DialUpFixture dialUp([](auto& settings) { settings.entryNameSizes = GetParam().accepted; });
    dialUp.fakes.system.version = kWindows2000;

    EXPECT_EQ(dialUp.dial(), -1);

    const Calls& calls = dialUp.service.calls;
    Calls listing;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(listing),
                 [](const std::string& call) { return call.starts_with("RasEnumEntriesA"); });
    EXPECT_EQ(listing, GetParam().listing);
    EXPECT_EQ(Contains(dialUp.allUsersPhonebook(), "IpNameAssign=1\r\n"), GetParam().edited);
    // Without a file name the edit is skipped and said so in the log; the dial goes on.
    EXPECT_EQ(Contains(dialUp.log(), "did not say which phonebook file"), !GetParam().edited);
    EXPECT_EQ(dialUp.simulator.lastDial()->entryName, "TRV RAS");
}

// A refused size appears once and the accepted one twice. With 264 as the largest accepted size,
// 532 is tried once and 264 called two times; its structure names no file, so nothing is edited.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EntryNameSize,
    ::testing::Values(
        EntryNameSizeCase{{532, 264, 28}, {"RasEnumEntriesA 532", "RasEnumEntriesA 532"}, true},
        EntryNameSizeCase{{264, 28},
                          {"RasEnumEntriesA 532", "RasEnumEntriesA 264", "RasEnumEntriesA 264"},
                          false},
        EntryNameSizeCase{{28},
                          {"RasEnumEntriesA 532", "RasEnumEntriesA 264", "RasEnumEntriesA 28",
                           "RasEnumEntriesA 28"},
                          false}));

class EntrySize : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(EntrySize, TheEntryIsBuiltInTheVersionTheServiceReports) {
    const std::uint32_t size = GetParam();
    DialUpFixture dialUp([&](auto& settings) { settings.entrySize = size; });

    EXPECT_EQ(dialUp.dial(), -1);

    const ras::Buffer& entry = dialUp.service.lastEntry;
    ASSERT_EQ(entry.size(), size);
    EXPECT_EQ(ras::GetSize(entry), size);
    // Fixed places of the published layout: the phone number, the autodial function and
    // the device type come before the device name and sit alike in every version.
    EXPECT_EQ(ras::GetWord(entry, {4, 4}), 0x21Cu);
    EXPECT_EQ(ras::GetText(entry, {27, 129}), "18005550100");
    EXPECT_EQ(ras::GetText(entry, {712, 260}), "0");
    EXPECT_EQ(ras::GetText(entry, {972, 17}), "Modem");
    EXPECT_EQ(ras::GetWord(entry, {184, 4}), ras::kProtocolIp);
    EXPECT_EQ(ras::GetWord(entry, {188, 4}), ras::kFramingPpp);
    // The service took it: the entry is in its phonebook and reads back alike.
    EXPECT_TRUE(Contains(dialUp.allUsersPhonebook(), "PhoneNumber=18005550100\r\n"));
    ras::Buffer back(size, 0);
    ras::PutSize(back, size);
    std::uint32_t backSize = size;
    ASSERT_EQ(dialUp.simulator.RasGetEntryPropertiesA("", "TRV RAS", back, backSize), 0u);
    const auto layout = ras::EntryLayoutForSize(size);
    EXPECT_EQ(ras::GetText(back, layout.deviceType), "modem");
    EXPECT_EQ(ras::GetWord(back, layout.options), 0x21Cu);
    EXPECT_EQ(ras::GetWord(back, layout.countryId), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, EntrySize, ::testing::Values(1672, 1768, 1796, 2088, 2884));

TEST(CreateDUNEntry, ARefusedEntryIsShownAndTheRunStillStoresAndDialsIt) {
    DialUpFixture dialUp([](auto& settings) { settings.setEntryResult = 624; });

    EXPECT_EQ(dialUp.dial(), agent_exit::kFailureReported);

    auto boxes = dialUp.messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, rassim::ErrorText(624));
    EXPECT_EQ(boxes[0].title, "Parcelon");
    EXPECT_EQ(boxes[0].style, 0);
    EXPECT_EQ(dialUp.iniValue("ConnectionType"), "RAS");
    EXPECT_EQ(dialUp.iniValue("DUNName"), "TRV RAS");
    // The entry does not exist, so its dial fails with the service's text.
    EXPECT_TRUE(Contains(boxes[1].text, "Number=623"));
    EXPECT_TRUE(Contains(boxes[1].text, std::string(rassim::ErrorText(623))));
}

TEST(CreateDUNEntry, AnEmptyListingEndsTheRunBeforeTheConfigurationIsChanged) {
    DialUpFixture dialUp;
    dialUp.fakes.system.version = kWindowsNT4;
    dialUp.service.listNothing = true;

    EXPECT_EQ(dialUp.dial(), agent_exit::kFailureReported);

    EXPECT_TRUE(Contains(dialUp.log(), "Source = DialDUN-Parcelon\r\nNumber=9\r\n"));
    EXPECT_EQ(dialUp.iniValue("DUNName"), "");
    EXPECT_EQ(dialUp.iniValue("ConnectionType"), "ISP");
    EXPECT_FALSE(dialUp.simulator.lastDial());
}

}  // namespace
}  // namespace trv::test
