// The service's own phonebook entry "TRV RAS": created through the dial-up service,
// adjusted in the phonebook file on NT-class systems, and recorded in the configuration.

#include <array>

#include "DialUpConnection.h"
#include "base/Text.h"
#include "common/OSVersionCode.h"
#include "platform/Failure.h"

namespace trv::agent {
namespace {

// Options of the service's entry: its own name servers (given as 0.0.0.0, so the server
// assigns them once the phonebook edit below has run), header and software compression,
// and the remote network as the default gateway.
constexpr std::uint32_t kServiceEntryOptions =
    ras::kOptionSpecificNameServers | ras::kOptionIpHeaderCompression |
    ras::kOptionRemoteDefaultGateway | ras::kOptionSwCompression;

constexpr int kNoIcon = 0;

// Settings the service writes into the phonebook file that the entry needs the other way:
// name servers assigned by the server, the monitor icon and the dialling progress shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPhonebookEdits{{
    {"IpNameAssign=2", "IpNameAssign=1"},
    {"ShowMonitorIconInTaskBar=0", "ShowMonitorIconInTaskBar=1"},
    {"ShowDialingProgress=0", "ShowDialingProgress=1"},
}};

}  // namespace

void DialUpConnection::CreateDUNEntry() {
    DUNEntry entry;
    entry.dwfOptions = kServiceEntryOptions;
    entry.dwCountryID = 1;
    entry.dwCountryCode = 1;
    entry.szLocalPhoneNumber = run_.serviceAccount.DialNumber;
    entry.dwfNetProtocols = ras::kProtocolIp;
    entry.dwFramingProtocol = ras::kFramingPpp;
    // Built from a character: GCC 12 warns falsely at -O3 about assigning the literal.
    entry.szAutodialFunc = std::string(1, '0');
    entry.szDeviceType = "Modem";

    const std::uint32_t result = SetDUNEntryProperties(kServiceEntryName, entry, "");
    if (result != ras::kSuccess) {
        run_.platform.windows.messageBox(RASErrorText(static_cast<std::int32_t>(result)),
                                         run_.location.programTitle, kNoIcon);
        return;
    }
    if (GetOSVersionCode(run_.platform.system) < 4) return;

    std::vector<DUNEntryName> list;
    EnumDUNEntries(list, "");
    if (list.empty()) {
        throw Failure(error::kSubscriptOutOfRange, run_.location.programTitle,
                      "Subscript out of range: the dial-up service listed no phonebook entries "
                      "after \"TRV RAS\" was set up");
    }
    for (const auto& element : list) {
        if (EqualsIgnoringCase(TrimSpaces(element.name), kServiceEntryName)) {
            editPhonebookFile(element.phonebookPath);
        }
    }
}

// The replacements act on the whole file, every entry in it included.
void DialUpConnection::editPhonebookFile(const std::string& path) {
    if (path.empty()) {
        // A service that lists entries without their phonebook files (the older list
        // forms) leaves nothing to edit; the entry works, only without these adjustments.
        run_.errors.WriteLogEntry(
            "\r\nPhonebook at " + run_.platform.clock.localDateTimeText() +
            "\r\nThe dial-up service did not say which phonebook file holds "
            "\"TRV RAS\"; its settings were left as the service wrote them.\r\n");
        return;
    }
    std::string text = run_.files.ReadTextFile(path, kCrLf);
    for (const auto& [found, replacement] : kPhonebookEdits) {
        text = ReplaceIgnoringCase(text, found, replacement);
    }
    // Written under a temporary name and renamed, so the dealer's other entries in the
    // same file survive a failure in the middle of the write.
    run_.platform.files.writeFileDurably(path, toAnsi(text));
}

std::uint32_t DialUpConnection::SetDUNEntryProperties(const std::string& entryName,
                                                      const DUNEntry& entry,
                                                      const std::string& phonebook) {
    std::uint32_t size = 0;
    ras::Buffer none;
    const std::uint32_t asked = service_.RasGetEntryPropertiesA("", "", none, size);
    if (asked != ras::kBufferTooSmall) return asked;
    // No version of the structure is smaller; a service claiming less cannot take the fields.
    if (size < ras::kEntrySizeNarrowDevice) return ras::kInvalidSize;

    const ras::EntryLayout l = ras::EntryLayoutForSize(size);
    ras::Buffer s(size, 0);
    ras::PutSize(s, size);
    ras::PutWord(s, l.options, entry.dwfOptions);
    ras::PutWord(s, l.countryId, entry.dwCountryID);
    ras::PutWord(s, l.countryCode, entry.dwCountryCode);
    ras::PutText(s, l.areaCode, toAnsi(entry.szAreaCode));
    ras::PutText(s, l.localPhoneNumber, toAnsi(entry.szLocalPhoneNumber));
    ras::PutWord(s, l.alternateOffset, entry.dwAlternateOffset);
    ras::PutAddress(s, l.ipAddr, entry.ipaddr);
    ras::PutAddress(s, l.ipAddrDns, entry.ipaddrDns);
    ras::PutAddress(s, l.ipAddrDnsAlt, entry.ipaddrDnsAlt);
    ras::PutAddress(s, l.ipAddrWins, entry.ipaddrWins);
    ras::PutAddress(s, l.ipAddrWinsAlt, entry.ipaddrWinsAlt);
    ras::PutWord(s, l.netProtocols, entry.dwfNetProtocols);
    ras::PutWord(s, l.framingProtocol, entry.dwFramingProtocol);
    ras::PutText(s, l.autodialFunc, toAnsi(entry.szAutodialFunc));
    ras::PutText(s, l.deviceType, toAnsi(entry.szDeviceType));
    ras::PutText(s, l.deviceName, toAnsi(entry.szDeviceName));
    if (size > ras::kEntrySizeBase) {
        ras::PutWord(s, *l.subEntries, entry.dwSubEntries);
        ras::PutWord(s, *l.dialMode, entry.dwDialMode);
        ras::PutWord(s, *l.dialExtraPercent, entry.dwDialExtraPercent);
        ras::PutWord(s, *l.dialExtraSampleSeconds, entry.dwDialExtraSampleSeconds);
        ras::PutWord(s, *l.hangUpExtraPercent, entry.dwHangUpExtraPercent);
        ras::PutWord(s, *l.hangUpExtraSampleSeconds, entry.dwHangUpExtraSampleSeconds);
        ras::PutWord(s, *l.idleDisconnectSeconds, entry.dwIdleDisconnectSeconds);
    }
    if (size > ras::kEntrySizeDialModes) {
        ras::PutWord(s, *l.type, entry.dwType);
        ras::PutWord(s, *l.encryptionType, entry.dwEncryptionType);
        ras::PutWord(s, *l.customAuthKey, entry.dwCustomAuthKey);
        if (ras::Fits(s.size(), l.guidId->offset, l.guidId->width)) {
            std::copy(entry.guidId.begin(), entry.guidId.end(), s.begin() + l.guidId->offset);
        }
        ras::PutText(s, *l.customDialDll, toAnsi(entry.szCustomDialDll));
        ras::PutWord(s, *l.vpnStrategy, entry.dwVpnStrategy);
    }
    return service_.RasSetEntryPropertiesA(toAnsi(phonebook), toAnsi(entryName), s);
}

std::int32_t DialUpConnection::EnumDUNEntries(std::vector<DUNEntryName>& list,
                                              const std::string& phonebook) {
    const std::string ansiPhonebook = toAnsi(phonebook);
    std::uint32_t bytes = 0;
    std::uint32_t count = 0;
    for (const auto& layout : ras::kEntryNameLayouts) {
        ras::Buffer probe(4, 0);
        ras::PutSize(probe, layout.size);
        bytes = 0;
        if (service_.RasEnumEntriesA(ansiPhonebook, probe, bytes, count) != ras::kInvalidSize)
            break;
    }
    if (count == 0) return 0;

    const std::uint32_t elementSize = bytes / count;
    ras::Buffer buffer(bytes, 0);
    ras::PutSize(buffer, elementSize);
    const std::uint32_t result = service_.RasEnumEntriesA(ansiPhonebook, buffer, bytes, count);
    if (result != ras::kSuccess) {
        run_.platform.windows.messageBox(RASErrorText(static_cast<std::int32_t>(result)),
                                         run_.location.programTitle, kNoIcon);
    }

    // The element's form follows from its size; an unknown size is read as the form whose
    // fields it can hold.
    const ras::EntryNameLayout& form =
        elementSize > ras::kEntryNameLayouts[1].size   ? ras::kEntryNameLayouts[0]
        : elementSize > ras::kEntryNameLayouts[2].size ? ras::kEntryNameLayouts[1]
                                                       : ras::kEntryNameLayouts[2];
    list.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        DUNEntryName element;
        const std::size_t start = static_cast<std::size_t>(i) * elementSize;
        if (start + elementSize <= buffer.size()) {
            auto bytesOf = std::span<const std::uint8_t>(buffer).subspan(start, elementSize);
            element.name = fromAnsi(ras::GetText(bytesOf, form.entryName));
            if (form.phonebookPath) {
                element.flags = ras::GetWord(bytesOf, *form.flags);
                element.phonebookPath = fromAnsi(ras::GetText(bytesOf, *form.phonebookPath));
            } else {
                element.phonebookPath = phonebook;
            }
        } else if (!form.phonebookPath) {
            element.phonebookPath = phonebook;
        }
        list.push_back(std::move(element));
    }
    return static_cast<std::int32_t>(count);
}

void DialUpConnection::WriteDUNSetup() {
    const IniValues& ini = run_.ini;
    ini.WriteIniValue("SETUP", "ConnectionType", run_.settings.ConnectionType, run_.iniPath);
    ini.WriteIniValue("SETUP", "DUNName", run_.settings.DUNName, run_.iniPath);
}

}  // namespace trv::agent
