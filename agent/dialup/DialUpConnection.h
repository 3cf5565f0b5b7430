#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "../AgentRun.h"
#include "../Services.h"
#include "platform/DialUpService.h"
#include "platform/RasStructures.h"
#include "platform/SystemMessages.h"

namespace trv::agent {

// The parameters a dial structure is built from.
struct DialParams {
    std::string entryName;
    std::string phoneNumber;
    std::string callbackNumber;
    std::string userName;
    std::string password;
    std::string domain;
    std::uint32_t subEntry = 0;
    std::uint32_t callbackId = 0;
};

// The properties the agent gives a phonebook entry (RASENTRYA); every field not set is
// zero or empty. Texts are UTF-8 here and ANSI in the structure.
struct DUNEntry {
    std::uint32_t dwfOptions = 0;
    std::uint32_t dwCountryID = 0;
    std::uint32_t dwCountryCode = 0;
    std::string szAreaCode;
    std::string szLocalPhoneNumber;
    std::uint32_t dwAlternateOffset = 0;
    std::array<std::uint8_t, 4> ipaddr{}, ipaddrDns{}, ipaddrDnsAlt{}, ipaddrWins{},
        ipaddrWinsAlt{};
    std::uint32_t dwfNetProtocols = 0;
    std::uint32_t dwFramingProtocol = 0;
    std::string szAutodialFunc;
    std::string szDeviceType;
    std::string szDeviceName;
    // Versions above 1768 bytes.
    std::uint32_t dwSubEntries = 0, dwDialMode = 0, dwDialExtraPercent = 0,
                  dwDialExtraSampleSeconds = 0, dwHangUpExtraPercent = 0,
                  dwHangUpExtraSampleSeconds = 0, dwIdleDisconnectSeconds = 0;
    // Versions above 1796 bytes.
    std::uint32_t dwType = 0, dwEncryptionType = 0, dwCustomAuthKey = 0;
    std::array<std::uint8_t, 16> guidId{};
    std::string szCustomDialDll;
    std::uint32_t dwVpnStrategy = 0;
};

// One entry of the list EnumDUNEntries returns.
struct DUNEntryName {
    std::string name;
    std::uint32_t flags = 0;
    std::string phonebookPath;
};

// The dial-up connection of one run: connection types "RAS" (the service's entry with the
// service account) and "ISP" (the dealer's entry with its stored parameters), the
// service's own phonebook entry, and the hang-up. It keeps the connection handle.
class DialUpConnection final : public DialUp {
  public:
    DialUpConnection(AgentRun& run, DialUpService& service, const SystemMessages& messages)
        : run_(run), service_(service), messages_(messages) {}

    // Returns only with the connection up; a failure is reported and ends the agent.
    void DialDUN() override;
    // Hangs up and waits (at most kHangupWait) until the service has let the connection go.
    // Never fails; does nothing before a dial; may be called any number of times.
    void HangupDUN() override;

    // The service's text for a code above 600, the system's for any other.
    std::string RASErrorText(std::int32_t code);
    bool BuildDialParams(const DialParams& params, ras::Buffer& structure);
    std::uint32_t GetDialParams(ras::Buffer& structure, const std::string& phonebook,
                                const std::string& entryName, bool& passwordSaved);
    std::uint32_t GetConnectStatus(RasHandle handle);

    void CreateDUNEntry();
    std::uint32_t SetDUNEntryProperties(const std::string& entryName, const DUNEntry& entry,
                                        const std::string& phonebook);
    std::int32_t EnumDUNEntries(std::vector<DUNEntryName>& list, const std::string& phonebook);
    void WriteDUNSetup();

    RasHandle hRasConn() const { return hRasConn_; }

    // The service's own entry, and the longest wait for a hung-up connection to go.
    static constexpr const char* kServiceEntryName = "TRV RAS";
    static constexpr std::chrono::seconds kHangupWait{30};

  private:
    std::string toAnsi(const std::string& text) const { return run_.platform.codec.fromUtf8(text); }
    std::string fromAnsi(const std::string& text) const { return run_.platform.codec.toUtf8(text); }
    void editPhonebookFile(const std::string& path);

    AgentRun& run_;
    DialUpService& service_;
    const SystemMessages& messages_;
    RasHandle hRasConn_ = 0;
};

}  // namespace trv::agent
