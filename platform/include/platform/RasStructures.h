#pragma once

// Byte layouts of the dial-up service's published ANSI structures (little-endian) and
// helpers to read and write their fields. Every size below is one the service publishes;
// the static_asserts hold the layouts to them.
//
// The layouts depend on the architecture of the build that talks to the service: a
// pointer-sized field (dwCallbackId, a ULONG_PTR) is 4 bytes wide in a 32-bit build and 8
// in a 64-bit one. The published headers pack these structures to 4 bytes, so no field is
// aligned beyond 4 on either architecture and every size is a multiple of 4. A 64-bit
// Windows build uses the x64 layouts; every other build (the 32-bit Windows build, and the
// Linux build, whose service is the simulator) uses the 32-bit layouts the sizes were
// first published for.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv::ras {

using Buffer = std::vector<std::uint8_t>;

// A text field: `width` bytes including the terminating NUL.
struct TextField {
    std::uint32_t offset = 0;
    std::uint32_t width = 0;
};

// A 32-bit field (or, with `width`, a block of bytes such as a GUID or an address).
struct WordField {
    std::uint32_t offset = 0;
    std::uint32_t width = 4;
};

// The architecture whose layouts a structure has.
enum class Architecture { X86, X64 };

#if defined(_WIN64)
inline constexpr Architecture kBuildArchitecture = Architecture::X64;
#else
inline constexpr Architecture kBuildArchitecture = Architecture::X86;
#endif

namespace detail {

// Lays out fields one after the other as the compiler of the published headers does: each
// field aligned to its size, but never beyond the headers' packing of 4 bytes.
class LayoutBuilder {
  public:
    constexpr WordField word() {
        next_ = align(next_);
        WordField field{next_, 4};
        next_ += 4;
        return field;
    }
    // A ULONG_PTR: as wide as a pointer of the architecture.
    constexpr WordField pointer(Architecture architecture) {
        next_ = align(next_);
        WordField field{next_, architecture == Architecture::X64 ? 8u : 4u};
        next_ += field.width;
        return field;
    }
    constexpr WordField bytes(std::uint32_t width, bool aligned) {
        if (aligned) next_ = align(next_);
        WordField field{next_, width};
        next_ += width;
        return field;
    }
    constexpr TextField text(std::uint32_t width) {
        TextField field{next_, width};
        next_ += width;
        return field;
    }
    constexpr std::uint32_t end() const { return align(next_); }

  private:
    static constexpr std::uint32_t align(std::uint32_t at) { return (at + 3) / 4 * 4; }
    std::uint32_t next_ = 0;
};

}  // namespace detail

// Widths of the text fields, terminating NUL included.
inline constexpr std::uint32_t kEntryNameWidth = 257;
inline constexpr std::uint32_t kShortEntryNameWidth = 21;  // the oldest forms: 20 characters
inline constexpr std::uint32_t kPhoneNumberWidth = 129;
inline constexpr std::uint32_t kUserNameWidth = 257;
inline constexpr std::uint32_t kPasswordWidth = 257;
inline constexpr std::uint32_t kDomainWidth = 16;
inline constexpr std::uint32_t kDeviceTypeWidth = 17;
inline constexpr std::uint32_t kDeviceNameWidth = 129;
inline constexpr std::uint32_t kShortDeviceNameWidth = 33;  // 32-character device names
inline constexpr std::uint32_t kPathWidth = 260;

// RASDIALPARAMSA, three forms: with dwSubEntry and dwCallbackId (1060 bytes, 1064 on x64),
// without them (1052), and with 20-character entry names (816). Windows 7 appended
// dwIfIndex to the newest form (1064 bytes, 1068 on x64); the agent does not use that form.
struct DialParamsLayout {
    std::uint32_t size = 0;
    TextField entryName, phoneNumber, callbackNumber, userName, password, domain;
    std::optional<WordField> subEntry, callbackId;
};

constexpr DialParamsLayout MakeDialParamsLayout(bool shortNames, bool withSubEntry,
                                                Architecture architecture = kBuildArchitecture) {
    detail::LayoutBuilder b;
    DialParamsLayout l;
    b.word();  // dwSize
    l.entryName = b.text(shortNames ? kShortEntryNameWidth : kEntryNameWidth);
    l.phoneNumber = b.text(kPhoneNumberWidth);
    l.callbackNumber = b.text(kPhoneNumberWidth);
    l.userName = b.text(kUserNameWidth);
    l.password = b.text(kPasswordWidth);
    l.domain = b.text(kDomainWidth);
    if (withSubEntry) {
        l.subEntry = b.word();
        l.callbackId = b.pointer(architecture);
    }
    l.size = b.end();
    return l;
}

// The forms of an architecture, newest first: the order in which callers try them.
constexpr std::array<DialParamsLayout, 3> DialParamsLayouts(Architecture architecture) {
    return {MakeDialParamsLayout(false, true, architecture),
            MakeDialParamsLayout(false, false, architecture),
            MakeDialParamsLayout(true, false, architecture)};
}

inline constexpr auto kDialParamsLayouts = DialParamsLayouts(kBuildArchitecture);
static_assert(DialParamsLayouts(Architecture::X86)[0].size == 1060);
static_assert(DialParamsLayouts(Architecture::X86)[1].size == 1052);
static_assert(DialParamsLayouts(Architecture::X86)[2].size == 816);
static_assert(DialParamsLayouts(Architecture::X64)[0].size == 1064);
static_assert(DialParamsLayouts(Architecture::X64)[0].callbackId->offset == 1056);
static_assert(DialParamsLayouts(Architecture::X64)[1].size == 1052);
static_assert(DialParamsLayouts(Architecture::X64)[2].size == 816);

// RASCONNSTATUSA: 288 bytes (with szPhoneNumber), 160, and 64 (32-character device names).
inline constexpr std::uint32_t kConnectedState = 0x2000;     // RASCS_Connected
inline constexpr std::uint32_t kDisconnectedState = 0x2001;  // RASCS_Disconnected

struct ConnStatusLayout {
    std::uint32_t size = 0;
    WordField state, error;
    TextField deviceType, deviceName;
    std::optional<TextField> phoneNumber;
};

constexpr ConnStatusLayout MakeConnStatusLayout(bool shortDeviceName, bool withPhoneNumber) {
    detail::LayoutBuilder b;
    ConnStatusLayout l;
    b.word();  // dwSize
    l.state = b.word();
    l.error = b.word();
    l.deviceType = b.text(kDeviceTypeWidth);
    l.deviceName = b.text(shortDeviceName ? kShortDeviceNameWidth : kDeviceNameWidth);
    if (withPhoneNumber) l.phoneNumber = b.text(kPhoneNumberWidth);
    l.size = b.end();
    return l;
}

// It has no pointer-sized field: the sizes are the same on every architecture.
inline constexpr std::array<ConnStatusLayout, 3> kConnStatusLayouts{
    MakeConnStatusLayout(false, true), MakeConnStatusLayout(false, false),
    MakeConnStatusLayout(true, false)};
static_assert(kConnStatusLayouts[0].size == 288);
static_assert(kConnStatusLayouts[1].size == 160);
static_assert(kConnStatusLayouts[2].size == 64);

// RASENTRYNAMEA: 532 bytes (with dwFlags and szPhonebookPath), 264, and 28 (20 characters).
inline constexpr std::uint32_t kEntryInUserPhonebook = 0;      // REN_User
inline constexpr std::uint32_t kEntryInAllUsersPhonebook = 1;  // REN_AllUsers

struct EntryNameLayout {
    std::uint32_t size = 0;
    TextField entryName;
    std::optional<WordField> flags;
    std::optional<TextField> phonebookPath;
};

constexpr EntryNameLayout MakeEntryNameLayout(bool shortNames, bool withPath) {
    detail::LayoutBuilder b;
    EntryNameLayout l;
    b.word();  // dwSize
    l.entryName = b.text(shortNames ? kShortEntryNameWidth : kEntryNameWidth);
    if (withPath) {
        l.flags = b.word();
        l.phonebookPath = b.text(kPathWidth + 1);
    }
    l.size = b.end();
    return l;
}

// No pointer-sized field either: the same sizes on every architecture.
inline constexpr std::array<EntryNameLayout, 3> kEntryNameLayouts{MakeEntryNameLayout(false, true),
                                                                  MakeEntryNameLayout(false, false),
                                                                  MakeEntryNameLayout(true, false)};
static_assert(kEntryNameLayouts[0].size == 532);
static_assert(kEntryNameLayouts[1].size == 264);
static_assert(kEntryNameLayouts[2].size == 28);

// RASENTRYA. The service reports the size of its own version: 1672 (33-byte device name),
// 1768, 1796 (adds the sub-entry and dial-mode fields), 2088 (adds the type, encryption,
// authentication, GUID, custom dial DLL and VPN strategy), 2884 (later fields, left zero).
// Its fields are 32-bit words, texts, addresses and a GUID (aligned to 4): the sizes are
// the same on every architecture.
inline constexpr std::uint32_t kOptionUseCountryAndAreaCodes = 0x001;
inline constexpr std::uint32_t kOptionSpecificIpAddr = 0x002;
inline constexpr std::uint32_t kOptionSpecificNameServers = 0x004;
inline constexpr std::uint32_t kOptionIpHeaderCompression = 0x008;
inline constexpr std::uint32_t kOptionRemoteDefaultGateway = 0x010;
inline constexpr std::uint32_t kOptionModemLights = 0x100;
inline constexpr std::uint32_t kOptionSwCompression = 0x200;
inline constexpr std::uint32_t kProtocolIp = 4;   // RASNP_Ip
inline constexpr std::uint32_t kFramingPpp = 1;   // RASFP_Ppp
inline constexpr std::uint32_t kFramingSlip = 2;  // RASFP_Slip

struct EntryLayout {
    std::uint32_t size = 0;
    WordField options, countryId, countryCode;
    TextField areaCode, localPhoneNumber;
    WordField alternateOffset, ipAddr, ipAddrDns, ipAddrDnsAlt, ipAddrWins, ipAddrWinsAlt;
    WordField frameSize, netProtocols, framingProtocol;
    TextField script, autodialDll, autodialFunc, deviceType, deviceName;
    TextField x25PadType, x25Address, x25Facilities, x25UserData;
    WordField channels, reserved1, reserved2;
    // From the 1796-byte version on.
    std::optional<WordField> subEntries, dialMode, dialExtraPercent, dialExtraSampleSeconds,
        hangUpExtraPercent, hangUpExtraSampleSeconds, idleDisconnectSeconds;
    // From the 2088-byte version on.
    std::optional<WordField> type, encryptionType, customAuthKey, guidId;
    std::optional<TextField> customDialDll;
    std::optional<WordField> vpnStrategy;
};

enum class EntryVersion { NarrowDevice, Base, DialModes, Types, Later };

constexpr EntryLayout MakeEntryLayout(EntryVersion version) {
    detail::LayoutBuilder b;
    EntryLayout l;
    b.word();  // dwSize
    l.options = b.word();
    l.countryId = b.word();
    l.countryCode = b.word();
    l.areaCode = b.text(11);
    l.localPhoneNumber = b.text(kPhoneNumberWidth);
    l.alternateOffset = b.word();
    l.ipAddr = b.bytes(4, false);
    l.ipAddrDns = b.bytes(4, false);
    l.ipAddrDnsAlt = b.bytes(4, false);
    l.ipAddrWins = b.bytes(4, false);
    l.ipAddrWinsAlt = b.bytes(4, false);
    l.frameSize = b.word();
    l.netProtocols = b.word();
    l.framingProtocol = b.word();
    l.script = b.text(kPathWidth);
    l.autodialDll = b.text(kPathWidth);
    l.autodialFunc = b.text(kPathWidth);
    l.deviceType = b.text(kDeviceTypeWidth);
    l.deviceName =
        b.text(version == EntryVersion::NarrowDevice ? kShortDeviceNameWidth : kDeviceNameWidth);
    l.x25PadType = b.text(33);
    l.x25Address = b.text(201);
    l.x25Facilities = b.text(201);
    l.x25UserData = b.text(201);
    l.channels = b.word();
    l.reserved1 = b.word();
    l.reserved2 = b.word();
    if (version >= EntryVersion::DialModes) {
        l.subEntries = b.word();
        l.dialMode = b.word();
        l.dialExtraPercent = b.word();
        l.dialExtraSampleSeconds = b.word();
        l.hangUpExtraPercent = b.word();
        l.hangUpExtraSampleSeconds = b.word();
        l.idleDisconnectSeconds = b.word();
    }
    if (version >= EntryVersion::Types) {
        l.type = b.word();
        l.encryptionType = b.word();
        l.customAuthKey = b.word();
        l.guidId = b.bytes(16, true);
        l.customDialDll = b.text(kPathWidth);
        l.vpnStrategy = b.word();
    }
    if (version >= EntryVersion::Later) {
        b.word();            // dwfOptions2
        b.word();            // dwfOptions3
        b.text(256);         // szDnsSuffix
        b.word();            // dwTcpWindowSize
        b.text(kPathWidth);  // szPrerequisitePbk
        b.text(kEntryNameWidth);
        b.word();  // dwRedialCount
        b.word();  // dwRedialPause
    }
    l.size = b.end();
    return l;
}

inline constexpr std::uint32_t kEntrySizeNarrowDevice = 1672;
inline constexpr std::uint32_t kEntrySizeBase = 1768;
inline constexpr std::uint32_t kEntrySizeDialModes = 1796;
inline constexpr std::uint32_t kEntrySizeTypes = 2088;
static_assert(MakeEntryLayout(EntryVersion::NarrowDevice).size == kEntrySizeNarrowDevice);
static_assert(MakeEntryLayout(EntryVersion::Base).size == kEntrySizeBase);
static_assert(MakeEntryLayout(EntryVersion::DialModes).size == kEntrySizeDialModes);
static_assert(MakeEntryLayout(EntryVersion::Types).size == kEntrySizeTypes);
static_assert(MakeEntryLayout(EntryVersion::Later).size == 2884);
// Every field behind the device name sits 96 bytes earlier in the narrow version.
static_assert(MakeEntryLayout(EntryVersion::Base).x25PadType.offset -
                  MakeEntryLayout(EntryVersion::NarrowDevice).x25PadType.offset ==
              96);

// The layout of the RASENTRYA version a service of `size` bytes has: 1672 and anything
// smaller than 1768 the narrow device name, then by the size. A field of a version lies
// entirely inside `size` only if `Fits` says so; writers skip the others.
constexpr EntryLayout EntryLayoutForSize(std::uint32_t size) {
    if (size < kEntrySizeBase) return MakeEntryLayout(EntryVersion::NarrowDevice);
    if (size == kEntrySizeBase) return MakeEntryLayout(EntryVersion::Base);
    if (size <= kEntrySizeDialModes) return MakeEntryLayout(EntryVersion::DialModes);
    return MakeEntryLayout(EntryVersion::Types);
}

// ---- Reading and writing fields (platform/shared/RasFields.cpp) ----

bool Fits(std::size_t bufferSize, std::uint32_t offset, std::uint32_t width);

// A 32-bit value; a pointer-sized field of 8 bytes gets it zero-extended.
void PutWord(std::span<std::uint8_t> buffer, WordField field, std::uint32_t value);
// The low 32 bits of the field.
std::uint32_t GetWord(std::span<const std::uint8_t> buffer, WordField field);

// dwSize, the first field of every structure.
void PutSize(std::span<std::uint8_t> buffer, std::uint32_t size);
std::uint32_t GetSize(std::span<const std::uint8_t> buffer);

// Writes ANSI text, cut so that the field keeps its terminating NUL; the rest of the field
// is zero-filled. A field that does not lie inside the buffer is skipped.
void PutText(std::span<std::uint8_t> buffer, TextField field, std::string_view ansi);
// The field's text up to its first NUL (the whole field when it holds none).
std::string GetText(std::span<const std::uint8_t> buffer, TextField field);

// An IPv4 address field (four bytes a.b.c.d).
void PutAddress(std::span<std::uint8_t> buffer, WordField field,
                std::array<std::uint8_t, 4> address);
std::array<std::uint8_t, 4> GetAddress(std::span<const std::uint8_t> buffer, WordField field);

}  // namespace trv::ras
