/*
 * Translates between the bytes of a RASENTRYA structure and the key=value lines of a phonebook
 * entry. Both directions choose the field offsets by the length of the span they are given, and
 * skip the fields that this layout does not have. entryLines writes a complete set of lines, while
 * fillEntry looks each key up and takes zero or empty text for a missing one. The two share key
 * names and number codings, so a change to one has to be matched in the other.
 */
#include "EntryFormat.h"

#include <cstdio>
#include <string_view>

#include "common/Text.h"
#include "platform/RasStructures.h"

namespace trv::rassim {
namespace {

std::string addressText(std::array<std::uint8_t, 4> address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::array<std::uint8_t, 4> parseAddress(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255) {
        return {};
    }
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
}

// A missing key, an empty value and text that does not start with a number all give 0, so callers
// cannot tell these from a stored 0. std::stoul stops at the first character that is not a digit,
// so "12 s" gives 12.
std::uint32_t number(const PhonebookFile::Entry& entry, const char* key) {
    auto text = PhonebookFile::value(entry, key);
    if (!text) return 0;
    try {
        return static_cast<std::uint32_t>(std::stoul(*text));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string text(const PhonebookFile::Entry& entry, const char* key) {
    return PhonebookFile::value(entry, key).value_or("");
}

// The device subsection starts with "DEVICE=" in capitals, which the media subsection's
// "Device=" must not be taken for.
std::string deviceType(const PhonebookFile::Entry& entry) {
    constexpr std::string_view kKey = "DEVICE=";
    // The lines are compared directly because PhonebookFile::value ignores case and would stop at
    // the "Device=" line that comes earlier.
    for (const auto& line : entry.lines) {
        if (line.starts_with(kKey)) return line.substr(kKey.size());
    }
    return "";
}

// Option bits and the keys that store them as 0 or 1.
struct OptionKey {
    std::uint32_t bit;
    const char* key;
};
// Only fillEntry reads this table. entryLines writes the same keys one by one, so a new option
// needs a row here and a line there. Options stored as 1 or 2, such as IpAssign, do not fit the
// table and are handled separately.
constexpr OptionKey kOptionKeys[] = {
    {ras::kOptionIpHeaderCompression, "IpHeaderCompression"},
    {ras::kOptionRemoteDefaultGateway, "IpPrioritizeRemote"},
    {ras::kOptionSwCompression, "SwCompression"},
    {ras::kOptionModemLights, "ShowMonitorIconInTaskBar"},
    {ras::kOptionUseCountryAndAreaCodes, "UseDialingRules"},
};

}  // namespace

std::vector<std::string> entryLines(std::span<const std::uint8_t> entry) {
    using namespace ras;
    const EntryLayout l = entryLayoutForSize(static_cast<std::uint32_t>(entry.size()));
    const std::uint32_t options = getWord(entry, l.options);
    // This returns a plain character pointer, which is why the keys before it are wrapped in
    // std::string: two pointers cannot be added.
    auto flag = [&](std::uint32_t bit) { return (options & bit) ? "1" : "0"; };
    const std::uint32_t type = l.type ? getWord(entry, *l.type) : 0;
    const std::uint32_t framing = getWord(entry, l.framingProtocol);
    const std::uint32_t protocols = getWord(entry, l.netProtocols);
    const std::string device = getText(entry, l.deviceName);

    // Some values are coded differently in the file. A type of 0, or a layout without that field,
    // is written as 1. The file lists the protocols left out rather than those in use, so the low
    // three bits are inverted: protocols 4 becomes ExcludedProtocols=3, and fillEntry turns 3 back
    // into 4.
    std::vector<std::string> lines{
        "Encoding=1",
        "Type=" + std::to_string(type == 0 ? 1 : type),
        "AutoLogon=0",
        "BaseProtocol=" + std::to_string(framing == kFramingSlip ? 2 : 1),
        "ExcludedProtocols=" + std::to_string(~protocols & 7u),
        std::string("IpPrioritizeRemote=") + flag(kOptionRemoteDefaultGateway),
        std::string("IpHeaderCompression=") + flag(kOptionIpHeaderCompression),
        "IpAddress=" + addressText(getAddress(entry, l.ipAddr)),
        "IpDnsAddress=" + addressText(getAddress(entry, l.ipAddrDns)),
        "IpDns2Address=" + addressText(getAddress(entry, l.ipAddrDnsAlt)),
        "IpWinsAddress=" + addressText(getAddress(entry, l.ipAddrWins)),
        "IpWins2Address=" + addressText(getAddress(entry, l.ipAddrWinsAlt)),
        std::string("IpAssign=") + ((options & kOptionSpecificIpAddr) ? "2" : "1"),
        std::string("IpNameAssign=") + ((options & kOptionSpecificNameServers) ? "2" : "1"),
        std::string("SwCompression=") + flag(kOptionSwCompression),
        std::string("ShowMonitorIconInTaskBar=") + flag(kOptionModemLights),
        // Entries made through the service rather than by hand dial without a progress
        // window until someone turns it on.
        "ShowDialingProgress=0",
        "AutodialDll=" + getText(entry, l.autodialDll),
        "AutodialFunc=" + getText(entry, l.autodialFunc),
    };
    if (l.customDialDll) lines.push_back("CustomDialDll=" + getText(entry, *l.customDialDll));
    if (l.idleDisconnectSeconds) {
        lines.push_back("IdleDisconnectSeconds=" +
                        std::to_string(getWord(entry, *l.idleDisconnectSeconds)));
    }
    // The order matters here. A lookup of "Device" ignores case and takes the first match, so the
    // media line with the device name has to stand before the "DEVICE=" line with the device type.
    // The empty strings become the blank lines around the subsections.
    lines.insert(lines.end(),
                 {"", "MEDIA=rastapi", "Port=" + device, "Device=" + device, "",
                  "DEVICE=" + ToLowerAscii(getText(entry, l.deviceType)),
                  "PhoneNumber=" + getText(entry, l.localPhoneNumber),
                  "AreaCode=" + getText(entry, l.areaCode),
                  "CountryCode=" + std::to_string(getWord(entry, l.countryCode)),
                  "CountryID=" + std::to_string(getWord(entry, l.countryId)),
                  std::string("UseDialingRules=") + flag(kOptionUseCountryAndAreaCodes), ""});
    return lines;
}

void fillEntry(const PhonebookFile::Entry& stored, std::span<std::uint8_t> entry) {
    using namespace ras;
    const EntryLayout l = entryLayoutForSize(static_cast<std::uint32_t>(entry.size()));
    std::uint32_t options = 0;
    // Only a stored 1 sets the bit; a missing key or any other number leaves it clear.
    for (const auto& option : kOptionKeys) {
        if (number(stored, option.key) == 1) options |= option.bit;
    }
    if (number(stored, "IpAssign") == 2) options |= kOptionSpecificIpAddr;
    if (number(stored, "IpNameAssign") == 2) options |= kOptionSpecificNameServers;
    putWord(entry, l.options, options);
    putWord(entry, l.countryId, number(stored, "CountryID"));
    putWord(entry, l.countryCode, number(stored, "CountryCode"));
    putText(entry, l.areaCode, text(stored, "AreaCode"));
    putText(entry, l.localPhoneNumber, text(stored, "PhoneNumber"));
    putAddress(entry, l.ipAddr, parseAddress(text(stored, "IpAddress")));
    putAddress(entry, l.ipAddrDns, parseAddress(text(stored, "IpDnsAddress")));
    putAddress(entry, l.ipAddrDnsAlt, parseAddress(text(stored, "IpDns2Address")));
    putAddress(entry, l.ipAddrWins, parseAddress(text(stored, "IpWinsAddress")));
    putAddress(entry, l.ipAddrWinsAlt, parseAddress(text(stored, "IpWins2Address")));
    // Without an ExcludedProtocols key the number is 0, so all three protocol bits come back set.
    putWord(entry, l.netProtocols, ~number(stored, "ExcludedProtocols") & 7u);
    putWord(entry, l.framingProtocol,
            number(stored, "BaseProtocol") == 2 ? kFramingSlip : kFramingPpp);
    putText(entry, l.autodialDll, text(stored, "AutodialDll"));
    putText(entry, l.autodialFunc, text(stored, "AutodialFunc"));
    putText(entry, l.deviceType, deviceType(stored));
    putText(entry, l.deviceName, text(stored, "Device"));
    if (l.type) putWord(entry, *l.type, number(stored, "Type"));
    if (l.customDialDll) putText(entry, *l.customDialDll, text(stored, "CustomDialDll"));
    if (l.idleDisconnectSeconds) {
        putWord(entry, *l.idleDisconnectSeconds, number(stored, "IdleDisconnectSeconds"));
    }
}

}  // namespace trv::rassim
