/*
 * Translates between the binary entry structure and the text lines of a phonebook entry.
 * EntryLines reads the fields of a structure into key=value lines, and FillEntry looks the keys up
 * again and writes the fields back. Both take the field offsets from the layout that belongs to
 * the span's size, so the length of the span decides which optional fields take part. The two
 * functions share key names and number codings, so a key changed in one has to change in the
 * other.
 */
#include "EntryFormat.h"

#include <cstdio>
#include <string_view>

#include "base/Text.h"
#include "platform/RasStructures.h"

namespace trv::rassim {
namespace {

std::string AddressText(std::array<std::uint8_t, 4> address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::array<std::uint8_t, 4> ParseAddress(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255) {
        return {};
    }
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
}

// A missing key and a value that does not start as a number both read as 0, so callers cannot tell
// them from a stored 0. Digits followed by other text still count: "12abc" gives 12.
std::uint32_t NumberOf(const PhonebookFile::Entry& entry, const char* key) {
    auto text = PhonebookFile::value(entry, key);
    if (!text) return 0;
    try {
        return static_cast<std::uint32_t>(std::stoul(*text));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TextOf(const PhonebookFile::Entry& entry, const char* key) {
    return PhonebookFile::value(entry, key).value_or("");
}

// The device subsection starts with "DEVICE=" in capitals, which the media subsection's
// "Device=" must not be taken for.
std::string DeviceTypeOf(const PhonebookFile::Entry& entry) {
    constexpr std::string_view kKey = "DEVICE=";
    for (const auto& line : entry.lines) {
        if (line.starts_with(kKey)) return line.substr(kKey.size());
    }
    // An entry without that subsection has an empty device type.
    return "";
}

// Option bits and the keys that store them as 0 or 1.
struct OptionKey {
    std::uint32_t bit;
    const char* key;
};
// FillEntry walks this table, while EntryLines writes the same keys by hand; a new option needs
// both. IpAssign and IpNameAssign are not here because they are stored as 1 or 2 rather than 0 or
// 1.
constexpr OptionKey kOptionKeys[] = {
    {ras::kOptionIpHeaderCompression, "IpHeaderCompression"},
    {ras::kOptionRemoteDefaultGateway, "IpPrioritizeRemote"},
    {ras::kOptionSwCompression, "SwCompression"},
    {ras::kOptionModemLights, "ShowMonitorIconInTaskBar"},
    {ras::kOptionUseCountryAndAreaCodes, "UseDialingRules"},
};

}  // namespace

std::vector<std::string> EntryLines(std::span<const std::uint8_t> entry) {
    using namespace ras;
    const EntryLayout l = EntryLayoutForSize(static_cast<std::uint32_t>(entry.size()));
    const std::uint32_t options = GetWord(entry, l.options);
    auto flag = [&](std::uint32_t bit) { return (options & bit) ? "1" : "0"; };
    // Layouts without a type field count as type 0, which is written as Type=1. A structure set
    // with type 0 therefore reads back as 1 where the layout has the field.
    const std::uint32_t type = l.type ? GetWord(entry, *l.type) : 0;
    const std::uint32_t framing = GetWord(entry, l.framingProtocol);
    // The file stores the protocols left out, not those in use: the value is inverted and cut to
    // its low three bits, so 4 becomes ExcludedProtocols=3.
    const std::uint32_t protocols = GetWord(entry, l.netProtocols);
    const std::string device = GetText(entry, l.deviceName);

    std::vector<std::string> lines{
        "Encoding=1",
        "Type=" + std::to_string(type == 0 ? 1 : type),
        "AutoLogon=0",
        "BaseProtocol=" + std::to_string(framing == kFramingSlip ? 2 : 1),
        "ExcludedProtocols=" + std::to_string(~protocols & 7u),
        std::string("IpPrioritizeRemote=") + flag(kOptionRemoteDefaultGateway),
        std::string("IpHeaderCompression=") + flag(kOptionIpHeaderCompression),
        "IpAddress=" + AddressText(GetAddress(entry, l.ipAddr)),
        "IpDnsAddress=" + AddressText(GetAddress(entry, l.ipAddrDns)),
        "IpDns2Address=" + AddressText(GetAddress(entry, l.ipAddrDnsAlt)),
        "IpWinsAddress=" + AddressText(GetAddress(entry, l.ipAddrWins)),
        "IpWins2Address=" + AddressText(GetAddress(entry, l.ipAddrWinsAlt)),
        std::string("IpAssign=") + ((options & kOptionSpecificIpAddr) ? "2" : "1"),
        std::string("IpNameAssign=") + ((options & kOptionSpecificNameServers) ? "2" : "1"),
        std::string("SwCompression=") + flag(kOptionSwCompression),
        std::string("ShowMonitorIconInTaskBar=") + flag(kOptionModemLights),
        // Entries made through the service rather than by hand dial without a progress
        // window until someone turns it on.
        "ShowDialingProgress=0",
        "AutodialDll=" + GetText(entry, l.autodialDll),
        "AutodialFunc=" + GetText(entry, l.autodialFunc),
    };
    // Optional fields get a line only where the layout has them; reading their offset otherwise
    // would dereference an empty optional.
    if (l.customDialDll) lines.push_back("CustomDialDll=" + GetText(entry, *l.customDialDll));
    if (l.idleDisconnectSeconds) {
        lines.push_back("IdleDisconnectSeconds=" +
                        std::to_string(GetWord(entry, *l.idleDisconnectSeconds)));
    }
    // The media lines have to come before the device lines. Key lookup ignores letter case and
    // takes the first match, so asking for "Device" finds the device name here only because
    // "DEVICE=" comes later.
    lines.insert(lines.end(),
                 {"", "MEDIA=rastapi", "Port=" + device, "Device=" + device, "",
                  "DEVICE=" + ToLowerAscii(GetText(entry, l.deviceType)),
                  "PhoneNumber=" + GetText(entry, l.localPhoneNumber),
                  "AreaCode=" + GetText(entry, l.areaCode),
                  "CountryCode=" + std::to_string(GetWord(entry, l.countryCode)),
                  "CountryID=" + std::to_string(GetWord(entry, l.countryId)),
                  std::string("UseDialingRules=") + flag(kOptionUseCountryAndAreaCodes), ""});
    return lines;
}

// Writes just the fields named below and leaves the other bytes, the size word among them, as the
// caller prepared them. RasGetEntryPropertiesA clears the structure first for that reason.
void FillEntry(const PhonebookFile::Entry& stored, std::span<std::uint8_t> entry) {
    using namespace ras;
    const EntryLayout l = EntryLayoutForSize(static_cast<std::uint32_t>(entry.size()));
    std::uint32_t options = 0;
    for (const auto& option : kOptionKeys) {
        // Only a value of exactly 1 sets the bit; a missing key, 0 or 2 leaves it clear.
        if (NumberOf(stored, option.key) == 1) options |= option.bit;
    }
    if (NumberOf(stored, "IpAssign") == 2) options |= kOptionSpecificIpAddr;
    if (NumberOf(stored, "IpNameAssign") == 2) options |= kOptionSpecificNameServers;
    PutWord(entry, l.options, options);
    PutWord(entry, l.countryId, NumberOf(stored, "CountryID"));
    PutWord(entry, l.countryCode, NumberOf(stored, "CountryCode"));
    PutText(entry, l.areaCode, TextOf(stored, "AreaCode"));
    PutText(entry, l.localPhoneNumber, TextOf(stored, "PhoneNumber"));
    PutAddress(entry, l.ipAddr, ParseAddress(TextOf(stored, "IpAddress")));
    PutAddress(entry, l.ipAddrDns, ParseAddress(TextOf(stored, "IpDnsAddress")));
    PutAddress(entry, l.ipAddrDnsAlt, ParseAddress(TextOf(stored, "IpDns2Address")));
    PutAddress(entry, l.ipAddrWins, ParseAddress(TextOf(stored, "IpWinsAddress")));
    PutAddress(entry, l.ipAddrWinsAlt, ParseAddress(TextOf(stored, "IpWins2Address")));
    // The inverse of what EntryLines stores: 3 gives 4 again. A missing key reads as 0 and so
    // turns on the three protocol bits.
    PutWord(entry, l.netProtocols, ~NumberOf(stored, "ExcludedProtocols") & 7u);
    // Anything but 2 means PPP, a missing key included.
    PutWord(entry, l.framingProtocol,
            NumberOf(stored, "BaseProtocol") == 2 ? kFramingSlip : kFramingPpp);
    PutText(entry, l.autodialDll, TextOf(stored, "AutodialDll"));
    PutText(entry, l.autodialFunc, TextOf(stored, "AutodialFunc"));
    PutText(entry, l.deviceType, DeviceTypeOf(stored));
    PutText(entry, l.deviceName, TextOf(stored, "Device"));
    if (l.type) PutWord(entry, *l.type, NumberOf(stored, "Type"));
    if (l.customDialDll) PutText(entry, *l.customDialDll, TextOf(stored, "CustomDialDll"));
    if (l.idleDisconnectSeconds) {
        PutWord(entry, *l.idleDisconnectSeconds, NumberOf(stored, "IdleDisconnectSeconds"));
    }
}

}  // namespace trv::rassim
