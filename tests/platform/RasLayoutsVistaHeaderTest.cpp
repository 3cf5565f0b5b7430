// The dial-up structure layouts of this build against the platform's own declarations in
// ras.h, as the headers declare them for Windows Vista: there RASDIALPARAMSA is the newest
// form the agent dials with (Windows 7 appends dwIfIndex, see RasLayoutsWin7HeaderTest).
// The older forms are not declared by these headers; each must be the declared structure
// cut before the first field it lacks, or with its narrower text field.
#define _WIN32_WINNT 0x0600

#include <windows.h>
// After windows.h, which it builds on:
#include <ras.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/RasStructures.h"

// Checked behind the includes because ras.h chooses structure members by this macro. From 0x0601
// on, RASDIALPARAMSA also carries dwIfIndex, so its sizeof would be 4 bytes more than the newest
// layout and the size comparison in DialParams would fail for the wrong reason.
static_assert(_WIN32_WINNT == 0x0600, "compiled for another system than intended");

namespace trv::ras {
namespace {

using DialParamsA = RASDIALPARAMSA;
using ConnStatusA = RASCONNSTATUSA;
using EntryNameA = RASENTRYNAMEA;
using EntryA = RASENTRYA;

// Place of one field in the header's structure, in bytes. For a text field the width is the whole
// array including the terminating null, so a 256-character name has width 257.
struct Declared {
    std::size_t offset;
    std::size_t width;
};
// This has to be a macro, since a member name cannot be passed to a function. Both operators work
// on the type alone, so no structure object is created.
#define TRV_DECLARED(type, member)                   \
    Declared {                                       \
        offsetof(type, member), sizeof(type::member) \
    }

// Gives the size of a structure that is cut behind a text field: with 4-byte packing its end is
// padded to the next multiple of 4. For example 813 becomes 816, while 816 stays 816.
constexpr std::uint32_t RoundUpTo4(std::size_t size) {
    return static_cast<std::uint32_t>((size + 3) / 4 * 4);
}

// Pairs what the header declares with what the layout table claims for the same field. The cases
// are filled by position, and the last two members have the same type, so offset must come before
// width in each list or the comparison is made crosswise.
struct FieldCase {
    const char* field;
    Declared declared;
    std::uint32_t offset;
    std::uint32_t width;
};

// Compares each listed field and goes on after a mismatch, so one run reports all wrong fields by
// name. The shift is the number of bytes by which an older form's shortened text moves the fields
// behind it. It applies to every case of the call, so with a nonzero shift only fields behind the
// shortened one may be listed: an offset of 4 less a shift of 236 would wrap around to a huge
// unsigned value.
void ExpectFieldsAsDeclared(const char* structure, std::initializer_list<FieldCase> cases,
                            std::size_t shift = 0) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.offset, c.declared.offset - shift) << structure << '.' << c.field;
        EXPECT_EQ(c.width, c.declared.width) << structure << '.' << c.field;
    }
}

TEST(RasLayoutsMatchSystemHeader, DialParams) {
    // RoundUpTo4 and the cut sizes below rest on this packing. In a 64-bit build dwCallbackId is
    // pointer-sized, and without the packing it would raise the alignment of the whole structure
    // to 8.
    EXPECT_EQ(alignof(DialParamsA), 4u) << "the headers pack the dial-up structures to 4";
    const DialParamsLayout& newest = kDialParamsLayouts[0];
    EXPECT_EQ(newest.size, sizeof(DialParamsA));
    // The last two cases dereference fields that a layout may lack, so the first table element
    // must be the form that has both. The width of dwCallbackId follows the pointer size of the
    // build, which is why the total is 1060 bytes in a 32-bit build and 1064 in a 64-bit one.
    ExpectFieldsAsDeclared("RASDIALPARAMSA",
                           {{"szEntryName", TRV_DECLARED(DialParamsA, szEntryName),
                             newest.entryName.offset, newest.entryName.width},
                            {"szPhoneNumber", TRV_DECLARED(DialParamsA, szPhoneNumber),
                             newest.phoneNumber.offset, newest.phoneNumber.width},
                            {"szCallbackNumber", TRV_DECLARED(DialParamsA, szCallbackNumber),
                             newest.callbackNumber.offset, newest.callbackNumber.width},
                            {"szUserName", TRV_DECLARED(DialParamsA, szUserName),
                             newest.userName.offset, newest.userName.width},
                            {"szPassword", TRV_DECLARED(DialParamsA, szPassword),
                             newest.password.offset, newest.password.width},
                            {"szDomain", TRV_DECLARED(DialParamsA, szDomain), newest.domain.offset,
                             newest.domain.width},
                            {"dwSubEntry", TRV_DECLARED(DialParamsA, dwSubEntry),
                             newest.subEntry->offset, newest.subEntry->width},
                            {"dwCallbackId", TRV_DECLARED(DialParamsA, dwCallbackId),
                             newest.callbackId->offset, newest.callbackId->width}});

    // Without dwSubEntry and dwCallbackId.
    const DialParamsLayout& withoutSubEntry = kDialParamsLayouts[1];
    // No rounding is needed here, because the offset of dwSubEntry already includes the padding
    // behind szDomain: the texts end at 1049 and the field starts at 1052.
    EXPECT_EQ(withoutSubEntry.size, offsetof(DialParamsA, dwSubEntry));
    EXPECT_FALSE(withoutSubEntry.subEntry);
    EXPECT_FALSE(withoutSubEntry.callbackId);
    // The cut removes only the tail, so the last text must still sit where the full structure has
    // it.
    EXPECT_EQ(withoutSubEntry.domain.offset, offsetof(DialParamsA, szDomain));

    // 20-character entry names: every later text sits that much earlier.
    const DialParamsLayout& shortNames = kDialParamsLayouts[2];
    // The header's name field takes 257 bytes and the short one 21, so everything behind it moves
    // forward by 236. Taking the width from the table keeps the shift in step with it; the next
    // check pins that width itself.
    const std::size_t shift = sizeof(DialParamsA::szEntryName) - shortNames.entryName.width;
    EXPECT_EQ(shortNames.entryName.width, 21u);
    ExpectFieldsAsDeclared("RASDIALPARAMSA(20-character names)",
                           {{"szPhoneNumber", TRV_DECLARED(DialParamsA, szPhoneNumber),
                             shortNames.phoneNumber.offset, shortNames.phoneNumber.width},
                            {"szUserName", TRV_DECLARED(DialParamsA, szUserName),
                             shortNames.userName.offset, shortNames.userName.width},
                            {"szDomain", TRV_DECLARED(DialParamsA, szDomain),
                             shortNames.domain.offset, shortNames.domain.width}},
                           shift);
    // The structure ends with the domain text: 1049 - 236 = 813, padded to 816.
    EXPECT_EQ(shortNames.size,
              RoundUpTo4(offsetof(DialParamsA, szDomain) + sizeof(DialParamsA::szDomain) - shift));
}

TEST(RasLayoutsMatchSystemHeader, ConnStatus) {
    const ConnStatusLayout& newest = kConnStatusLayouts[0];
    EXPECT_EQ(newest.size, sizeof(ConnStatusA));
    // The phone number is the one field here that a layout may lack, so it is dereferenced only
    // for the first table element.
    ExpectFieldsAsDeclared(
        "RASCONNSTATUSA",
        {{"rasconnstate", TRV_DECLARED(ConnStatusA, rasconnstate), newest.state.offset,
          newest.state.width},
         {"dwError", TRV_DECLARED(ConnStatusA, dwError), newest.error.offset, newest.error.width},
         {"szDeviceType", TRV_DECLARED(ConnStatusA, szDeviceType), newest.deviceType.offset,
          newest.deviceType.width},
         {"szDeviceName", TRV_DECLARED(ConnStatusA, szDeviceName), newest.deviceName.offset,
          newest.deviceName.width},
         {"szPhoneNumber", TRV_DECLARED(ConnStatusA, szPhoneNumber), newest.phoneNumber->offset,
          newest.phoneNumber->width}});
    // This form ends with the device name. Its text stops at byte 158, where szPhoneNumber would
    // begin without padding, so the size becomes 160.
    EXPECT_EQ(kConnStatusLayouts[1].size, RoundUpTo4(offsetof(ConnStatusA, szPhoneNumber)));
    EXPECT_FALSE(kConnStatusLayouts[1].phoneNumber);
    // 32-character device names, and no phone number.
    const ConnStatusLayout& oldest = kConnStatusLayouts[2];
    // Narrowing a field leaves its own start alone. Only its end moves, and nothing follows it in
    // this form, so no shift is needed.
    EXPECT_EQ(oldest.deviceName.offset, offsetof(ConnStatusA, szDeviceName));
    EXPECT_EQ(oldest.deviceName.width, 33u);
    // The name starts at byte 29 and takes 33 bytes, which gives 62, padded to 64.
    EXPECT_EQ(oldest.size, RoundUpTo4(offsetof(ConnStatusA, szDeviceName) + 33));
}

TEST(RasLayoutsMatchSystemHeader, EntryName) {
    const EntryNameLayout& newest = kEntryNameLayouts[0];
    EXPECT_EQ(newest.size, sizeof(EntryNameA));
    // The flags and the phonebook path exist only in the longest form, so they are dereferenced
    // for the first table element alone.
    ExpectFieldsAsDeclared(
        "RASENTRYNAMEA",
        {{"szEntryName", TRV_DECLARED(EntryNameA, szEntryName), newest.entryName.offset,
          newest.entryName.width},
         {"dwFlags", TRV_DECLARED(EntryNameA, dwFlags), newest.flags->offset, newest.flags->width},
         {"szPhonebookPath", TRV_DECLARED(EntryNameA, szPhonebookPath),
          newest.phonebookPath->offset, newest.phonebookPath->width}});
    // The name ends at byte 261 and dwFlags starts at 264, so the offset already holds the padded
    // size.
    EXPECT_EQ(kEntryNameLayouts[1].size, offsetof(EntryNameA, dwFlags));
    EXPECT_EQ(kEntryNameLayouts[2].entryName.width, 21u);
    // The size field and the short name take 4 + 21 = 25 bytes, padded to 28.
    EXPECT_EQ(kEntryNameLayouts[2].size, RoundUpTo4(offsetof(EntryNameA, szEntryName) + 21));
}

TEST(RasLayoutsMatchSystemHeader, Entry) {
    const EntryLayout newest = MakeEntryLayout(EntryVersion::Later);
    EXPECT_EQ(newest.size, sizeof(EntryA));
    const EntryLayout l = MakeEntryLayout(EntryVersion::Types);
    ExpectFieldsAsDeclared(
        "RASENTRYA",
        {
            {"dwfOptions", TRV_DECLARED(EntryA, dwfOptions), l.options.offset, l.options.width},
            {"dwCountryID", TRV_DECLARED(EntryA, dwCountryID), l.countryId.offset,
             l.countryId.width},
            {"dwCountryCode", TRV_DECLARED(EntryA, dwCountryCode), l.countryCode.offset,
             l.countryCode.width},
            {"szAreaCode", TRV_DECLARED(EntryA, szAreaCode), l.areaCode.offset, l.areaCode.width},
            {"szLocalPhoneNumber", TRV_DECLARED(EntryA, szLocalPhoneNumber),
             l.localPhoneNumber.offset, l.localPhoneNumber.width},
            {"dwAlternateOffset", TRV_DECLARED(EntryA, dwAlternateOffset), l.alternateOffset.offset,
             l.alternateOffset.width},
            {"ipaddr", TRV_DECLARED(EntryA, ipaddr), l.ipAddr.offset, l.ipAddr.width},
            {"ipaddrDns", TRV_DECLARED(EntryA, ipaddrDns), l.ipAddrDns.offset, l.ipAddrDns.width},
            {"ipaddrDnsAlt", TRV_DECLARED(EntryA, ipaddrDnsAlt), l.ipAddrDnsAlt.offset,
             l.ipAddrDnsAlt.width},
            {"ipaddrWins", TRV_DECLARED(EntryA, ipaddrWins), l.ipAddrWins.offset,
             l.ipAddrWins.width},
            {"ipaddrWinsAlt", TRV_DECLARED(EntryA, ipaddrWinsAlt), l.ipAddrWinsAlt.offset,
             l.ipAddrWinsAlt.width},
            {"dwFrameSize", TRV_DECLARED(EntryA, dwFrameSize), l.frameSize.offset,
             l.frameSize.width},
            {"dwfNetProtocols", TRV_DECLARED(EntryA, dwfNetProtocols), l.netProtocols.offset,
             l.netProtocols.width},
            {"dwFramingProtocol", TRV_DECLARED(EntryA, dwFramingProtocol), l.framingProtocol.offset,
             l.framingProtocol.width},
            {"szScript", TRV_DECLARED(EntryA, szScript), l.script.offset, l.script.width},
            {"szAutodialDll", TRV_DECLARED(EntryA, szAutodialDll), l.autodialDll.offset,
             l.autodialDll.width},
            {"szAutodialFunc", TRV_DECLARED(EntryA, szAutodialFunc), l.autodialFunc.offset,
             l.autodialFunc.width},
            {"szDeviceType", TRV_DECLARED(EntryA, szDeviceType), l.deviceType.offset,
             l.deviceType.width},
            {"szDeviceName", TRV_DECLARED(EntryA, szDeviceName), l.deviceName.offset,
             l.deviceName.width},
            {"szX25PadType", TRV_DECLARED(EntryA, szX25PadType), l.x25PadType.offset,
             l.x25PadType.width},
            {"szX25Address", TRV_DECLARED(EntryA, szX25Address), l.x25Address.offset,
             l.x25Address.width},
            {"szX25Facilities", TRV_DECLARED(EntryA, szX25Facilities), l.x25Facilities.offset,
             l.x25Facilities.width},
            {"szX25UserData", TRV_DECLARED(EntryA, szX25UserData), l.x25UserData.offset,
             l.x25UserData.width},
            {"dwChannels", TRV_DECLARED(EntryA, dwChannels), l.channels.offset, l.channels.width},
            {"dwReserved1", TRV_DECLARED(EntryA, dwReserved1), l.reserved1.offset,
             l.reserved1.width},
            {"dwReserved2", TRV_DECLARED(EntryA, dwReserved2), l.reserved2.offset,
             l.reserved2.width},
            {"dwSubEntries", TRV_DECLARED(EntryA, dwSubEntries), l.subEntries->offset,
             l.subEntries->width},
            {"dwDialMode", TRV_DECLARED(EntryA, dwDialMode), l.dialMode->offset, l.dialMode->width},
            {"dwDialExtraPercent", TRV_DECLARED(EntryA, dwDialExtraPercent),
             l.dialExtraPercent->offset, l.dialExtraPercent->width},
            {"dwDialExtraSampleSeconds", TRV_DECLARED(EntryA, dwDialExtraSampleSeconds),
             l.dialExtraSampleSeconds->offset, l.dialExtraSampleSeconds->width},
            {"dwHangUpExtraPercent", TRV_DECLARED(EntryA, dwHangUpExtraPercent),
             l.hangUpExtraPercent->offset, l.hangUpExtraPercent->width},
            {"dwHangUpExtraSampleSeconds", TRV_DECLARED(EntryA, dwHangUpExtraSampleSeconds),
             l.hangUpExtraSampleSeconds->offset, l.hangUpExtraSampleSeconds->width},
            {"dwIdleDisconnectSeconds", TRV_DECLARED(EntryA, dwIdleDisconnectSeconds),
             l.idleDisconnectSeconds->offset, l.idleDisconnectSeconds->width},
            {"dwType", TRV_DECLARED(EntryA, dwType), l.type->offset, l.type->width},
            {"dwEncryptionType", TRV_DECLARED(EntryA, dwEncryptionType), l.encryptionType->offset,
             l.encryptionType->width},
            {"dwCustomAuthKey", TRV_DECLARED(EntryA, dwCustomAuthKey), l.customAuthKey->offset,
             l.customAuthKey->width},
            {"guidId", TRV_DECLARED(EntryA, guidId), l.guidId->offset, l.guidId->width},
            {"szCustomDialDll", TRV_DECLARED(EntryA, szCustomDialDll), l.customDialDll->offset,
             l.customDialDll->width},
            {"dwVpnStrategy", TRV_DECLARED(EntryA, dwVpnStrategy), l.vpnStrategy->offset,
             l.vpnStrategy->width},
        });

    // Each older version ends where the first field it lacks begins.
    EXPECT_EQ(kEntrySizeTypes, offsetof(EntryA, dwfOptions2));
    EXPECT_EQ(kEntrySizeDialModes, offsetof(EntryA, dwType));
    EXPECT_EQ(kEntrySizeBase, offsetof(EntryA, dwSubEntries));
    // The narrow version: a 33-byte device name, everything behind it that much earlier.
    const EntryLayout narrow = MakeEntryLayout(EntryVersion::NarrowDevice);
    const std::size_t shift = sizeof(EntryA::szDeviceName) - narrow.deviceName.width;
    EXPECT_EQ(narrow.deviceName.width, 33u);
    ExpectFieldsAsDeclared("RASENTRYA(1672)",
                           {{"szX25PadType", TRV_DECLARED(EntryA, szX25PadType),
                             narrow.x25PadType.offset, narrow.x25PadType.width},
                            {"dwChannels", TRV_DECLARED(EntryA, dwChannels), narrow.channels.offset,
                             narrow.channels.width},
                            {"dwReserved2", TRV_DECLARED(EntryA, dwReserved2),
                             narrow.reserved2.offset, narrow.reserved2.width}},
                           shift);
    EXPECT_EQ(kEntrySizeNarrowDevice, offsetof(EntryA, dwSubEntries) - shift);
}

}  // namespace
}  // namespace trv::ras
