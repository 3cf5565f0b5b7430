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
    const auto narrow = MakeEntryLayout(EntryVersion::NarrowDevice);
    const auto base = MakeEntryLayout(EntryVersion::Base);
    const auto types = MakeEntryLayout(EntryVersion::Types);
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

// dwCallbackId is a ULONG_PTR: 8 bytes wide on x64, where the newest form grows by 4 bytes
// (the headers' packing of 4 leaves it at the same offset, with no padding at the end).
TEST(RasStructures, TheCallbackIdIsPointerSizedAndTheOtherFormsAreTheSameOnEitherArchitecture) {
    const auto x86 = DialParamsLayouts(Architecture::X86);
    const auto x64 = DialParamsLayouts(Architecture::X64);
    EXPECT_EQ(x86[0].callbackId->offset, 1056u);
    EXPECT_EQ(x86[0].callbackId->width, 4u);
    EXPECT_EQ(x64[0].callbackId->offset, 1056u);
    EXPECT_EQ(x64[0].callbackId->width, 8u);
    EXPECT_EQ(x64[0].subEntry->offset, x86[0].subEntry->offset);
    EXPECT_EQ(x64[0].domain.offset, x86[0].domain.offset);
    for (std::size_t i = 1; i < x86.size(); ++i) {
        EXPECT_EQ(x64[i].size, x86[i].size) << i;
        EXPECT_EQ(x64[i].domain.offset, x86[i].domain.offset) << i;
    }
}

TEST(RasStructures, AWordInAPointerSizedFieldIsZeroExtended) {
    const WordField callbackId = *DialParamsLayouts(Architecture::X64)[0].callbackId;
    Buffer buffer(1068, 0xFF);
    PutWord(buffer, callbackId, 0x01020304);
    const Buffer expected{4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(Buffer(buffer.begin() + 1056, buffer.begin() + 1064), expected);
    EXPECT_EQ(buffer[1064], 0xFF);  // nothing written beyond the field
    EXPECT_EQ(GetWord(buffer, callbackId), 0x01020304u);
    // A 32-bit field takes its four bytes only.
    PutWord(buffer, WordField{1064, 4}, 7);
    EXPECT_EQ(GetWord(buffer, WordField{1064, 4}), 7u);
    EXPECT_EQ(buffer[1063], 0);
}

TEST(RasStructures, TextsAreCutToKeepTheirNulAndReadUpToIt) {
    Buffer buffer(16, 0xFF);
    PutText(buffer, {2, 5}, "abcdefgh");
    EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 7), std::string("abcd\0", 5));
    EXPECT_EQ(buffer[7], 0xFF);  // nothing written beyond the field
    EXPECT_EQ(GetText(buffer, {2, 5}), "abcd");
    PutText(buffer, {2, 5}, "x");
    EXPECT_EQ(GetText(buffer, {2, 5}), "x");
    // A field outside the buffer is neither written nor read.
    PutText(buffer, {14, 5}, "zz");
    EXPECT_EQ(buffer[14], 0xFF);
    EXPECT_EQ(GetText(buffer, {14, 5}), "");
}

}  // namespace
}  // namespace trv::ras
