#pragma once

// The agent's dial-up side on the platform fakes and a real simulator in a temporary
// folder, with a service in between that records every operation.

#include <functional>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "FakePlatform.h"
#include "dialup/DialUpConnection.h"
#include "platform/NativeBackends.h"
#include "rassim/RasSimulator.h"

namespace trv::test {
using namespace trv::agent;

// Forwards to the simulator and records "Operation" or "Operation <dwSize>" per call.
class RecordingService final : public DialUpService {
  public:
    explicit RecordingService(DialUpService& inner) : inner_(inner) {}

    std::uint32_t RasDialA(std::string_view phonebook, std::span<const std::uint8_t> params,
                           RasHandle& handle) override;
    std::uint32_t RasHangUpA(RasHandle handle) override;
    std::uint32_t RasGetConnectStatusA(RasHandle handle, std::span<std::uint8_t> status) override;
    std::uint32_t RasGetEntryDialParamsA(std::string_view phonebook, std::span<std::uint8_t> params,
                                         bool& passwordSaved) override;
    std::uint32_t RasEnumEntriesA(std::string_view phonebook, std::span<std::uint8_t> names,
                                  std::uint32_t& byteCount, std::uint32_t& entryCount) override;
    std::uint32_t RasGetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<std::uint8_t> entry,
                                         std::uint32_t& entrySize) override;
    std::uint32_t RasSetEntryPropertiesA(std::string_view phonebook, std::string_view entryName,
                                         std::span<const std::uint8_t> entry) override;
    std::uint32_t RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) override;

    std::vector<std::string> calls;
    ras::Buffer lastEntry;     // the last structure given to RasSetEntryPropertiesA
    bool listNothing = false;  // RasEnumEntriesA finds no entry at all

  private:
    DialUpService& inner_;
};

class DialUpFixture {
  public:
    // `adjust` changes the simulator's settings before it is built.
    explicit DialUpFixture(const std::function<void(rassim::SimulatorSettings&)>& adjust = nullptr);

    // DialDUN as LaunchConnection calls it; the exit code when it ended the agent, else -1.
    int dial();

    // The progress steps shown so far.
    std::vector<int> progressSteps() const;
    std::vector<WindowEvent> messageBoxes() const { return fakes.windows.eventsOf("messagebox"); }
    std::string log() const;
    std::string iniValue(const std::string& key);
    std::string allUsersPhonebook() const;
    std::string userPhonebook() const;
    // A phonebook entry made through the service, as a dealer would have made it.
    void addEntry(const std::string& name, const std::string& phonebookPath);

    TempFolder folder;
    FakePlatform fakes;
    AgentRun run;
    rassim::RasSimulator simulator;
    RecordingService service;
    std::unique_ptr<SystemMessages> ownedMessages = MakeSystemMessages();
    SystemMessages& messages = *ownedMessages;
    DialUpConnection dialUp;
};

}  // namespace trv::test
