#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PhonebookFile.h"
#include "SimulatorSettings.h"
#include "platform/DialUpService.h"
#include "platform/FileSystem.h"

namespace trv::rassim {

// A dial-up service that dials nothing but keeps everything else a real one keeps: two
// phonebook files in the service's text format, the dial parameters stored per entry,
// connections known by handle until they are hung up (in a state file, so they outlive the
// process that dialled, as a modem line does), and a journal of every operation (never a
// password). Its settings decide which structure sizes it accepts and how dials end.
class RasSimulator final : public DialUpService {
  public:
    RasSimulator(FileSystem& files, SimulatorSettings settings);

    std::uint32_t RasDialA(std::string_view phonebook, std::span<const std::uint8_t> dialParams,
                           RasHandle& handle) override;
    std::uint32_t RasHangUpA(RasHandle handle) override;
    std::uint32_t RasGetConnectStatusA(RasHandle handle, std::span<std::uint8_t> status) override;
    std::uint32_t RasGetEntryDialParamsA(std::string_view phonebook,
                                         std::span<std::uint8_t> dialParams,
                                         bool& passwordSaved) override;
    std::uint32_t RasEnumEntriesA(std::string_view phonebook, std::span<std::uint8_t> entryNames,
                                  std::uint32_t& byteCount, std::uint32_t& entryCount) override;
    std::uint32_t RasGetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<std::uint8_t> entry,
                                         std::uint32_t& entrySize) override;
    std::uint32_t RasSetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<const std::uint8_t> entry) override;
    std::uint32_t RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) override;

    // What the user stored with an entry (the service's "save password"): user name,
    // password and domain that RasGetEntryDialParamsA gives back. The store is readable by
    // its owner only.
    void storeDialParams(std::string_view entryName, std::string_view userName,
                         std::string_view password, std::string_view domain);

    // The parameters of the last dial this object made, for tests (never written anywhere).
    struct DialRecord {
        std::uint32_t size = 0;
        std::string entryName, phoneNumber, callbackNumber, userName, password, domain;
        std::uint32_t subEntry = 0, callbackId = 0;
    };
    const std::optional<DialRecord>& lastDial() const { return lastDial_; }

    const SimulatorSettings& settings() const { return settings_; }
    std::string journalPath() const { return settings_.folder + "/rassim.log"; }

  private:
    struct Connection {
        RasHandle handle = 0;
        std::string state;    // "connected", "failed" or "closing"
        int queriesLeft = 0;  // while closing; -1: never gone
        std::uint32_t error = 0;
        std::string phoneNumber;
        std::string entryName;
    };
    struct State {
        RasHandle nextHandle = 1;
        std::vector<Connection> connections;
    };
    struct FoundEntry {
        std::string phonebook;
        PhonebookFile::Entry entry;
    };

    State loadState();
    bool saveState(const State& state);
    // A missing file reads as an empty phonebook; an unreadable one gives nothing.
    std::optional<PhonebookFile> loadPhonebook(const std::string& path);
    bool writeFile(const std::string& path, const std::string& bytes);
    // The entry in the phonebook given, or (default phonebook) in the one for all users,
    // then the one for the current user.
    std::optional<FoundEntry> findEntry(std::string_view phonebook, std::string_view name);
    std::string phonebookPath(std::string_view phonebook) const;
    void journal(const std::string& line);

    FileSystem& files_;
    SimulatorSettings settings_;
    std::optional<DialRecord> lastDial_;
};

}  // namespace trv::rassim
