#include <gtest/gtest.h>

#include "platform/RasStructures.h"

namespace trv::ras {
namespace {

// Offsets as the published structures place them, counted by hand from the field list:
// a wrong width or a missing alignment in the layouts moves one of them.
TEST(RasStructures, FieldsSitAtTheirPublishedOffsets) {
    struct Case {
        const char* field;
        std::uint32_t actual;
        std::uint32_t published;
    };
    const auto narrow = makeEntryLayout(EntryVersion::NarrowDevice);
    const auto base = makeEntryLayout(EntryVersion::Base);
    const auto types = makeEntryLayout(EntryVersion::Types);
    const Case cases[] = {
        {"RASDIALPARAMSA.szUserName", kDialParamsLayouts[0].userName.offset, 519},
        {"RASDIALPARAMSA.szDomain", kDialParamsLayouts[0].domain.offset, 1033},
        {"RASDIALPARAMSA.dwSubEntry", kDialParamsLayouts[0].subEntry->offset, 1052},
        {"RASDIALPARAMSA(816).szUserName", kDialParamsLayouts[2].userName.offset, 283},
        {"RASCONNSTATUSA.szDeviceName", kConnStatusLayouts[0].deviceName.offset, 29},
        {"RASCONNSTATUSA.szPhoneNumber", kConnStatusLayouts[0].phoneNumber->offset, 158},
        {"RASENTRYNAMEA.dwFlags", kEntryNameLayouts[0].flags->offset, 264},
        {"RASENTRYNAMEA.szPhonebookPath", kEntryNameLayouts[0].phonebookPath->offset, 268},
        {"RASENTRYA.szLocalPhoneNumber", base.localPhoneNumber.offset, 27},
        {"RASENTRYA.ipaddr", base.ipAddr.offset, 160},
        {"RASENTRYA.szAutodialFunc", base.autodialFunc.offset, 712},
        {"RASENTRYA.szDeviceType", base.deviceType.offset, 972},
        {"RASENTRYA.szDeviceName", base.deviceName.offset, 989},
        {"RASENTRYA.szX25PadType", base.x25PadType.offset, 1118},
        {"RASENTRYA.dwChannels", base.channels.offset, 1756},
        {"RASENTRYA(1672).szX25PadType", narrow.x25PadType.offset, 1022},
        {"RASENTRYA(1672).dwChannels", narrow.channels.offset, 1660},
        {"RASENTRYA.dwSubEntries", types.subEntries->offset, 1768},
        {"RASENTRYA.guidId", types.guidId->offset, 1808},
        {"RASENTRYA.szCustomDialDll", types.customDialDll->offset, 1824},
        {"RASENTRYA.dwVpnStrategy", types.vpnStrategy->offset, 2084},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.published) << c.field;
}

TEST(RasStructures, TextsAreCutToKeepTheirNulAndReadUpToIt) {
    Buffer buffer(16, 0xFF);
    putText(buffer, {2, 5}, "abcdefgh");
    EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 7), std::string("abcd\0", 5));
    EXPECT_EQ(buffer[7], 0xFF);  // nothing written beyond the field
    EXPECT_EQ(getText(buffer, {2, 5}), "abcd");
    putText(buffer, {2, 5}, "x");
    EXPECT_EQ(getText(buffer, {2, 5}), "x");
    // A field outside the buffer is neither written nor read.
    putText(buffer, {14, 5}, "zz");
    EXPECT_EQ(buffer[14], 0xFF);
    EXPECT_EQ(getText(buffer, {14, 5}), "");
}

}  // namespace
}  // namespace trv::ras
