#include "DialUpFixture.h"

#include "ErrorReport.h"

namespace trv::test {
using namespace trv::agent;
namespace {

std::string WithSize(const char* operation, std::span<const std::uint8_t> structure) {
    return std::string(operation) + " " + std::to_string(ras::GetSize(structure));
}

rassim::SimulatorSettings SettingsFor(
    const TempFolder& folder, const std::function<void(rassim::SimulatorSettings&)>& adjust) {
    auto settings = rassim::SimulatorSettings::inFolder(folder.file("rassim"));
    if (adjust) adjust(settings);
    return settings;
}

}  // namespace

std::uint32_t RecordingService::RasDialA(std::string_view phonebook,
                                         std::span<const std::uint8_t> params, RasHandle& handle) {
    calls.push_back(WithSize("RasDialA", params));
    return inner_.RasDialA(phonebook, params, handle);
}

std::uint32_t RecordingService::RasHangUpA(RasHandle handle) {
    calls.push_back("RasHangUpA");
    return inner_.RasHangUpA(handle);
}

std::uint32_t RecordingService::RasGetConnectStatusA(RasHandle handle,
                                                     std::span<std::uint8_t> status) {
    calls.push_back(WithSize("RasGetConnectStatusA", status));
    return inner_.RasGetConnectStatusA(handle, status);
}

std::uint32_t RecordingService::RasGetEntryDialParamsA(std::string_view phonebook,
                                                       std::span<std::uint8_t> params,
                                                       bool& passwordSaved) {
    calls.push_back(WithSize("RasGetEntryDialParamsA", params));
    return inner_.RasGetEntryDialParamsA(phonebook, params, passwordSaved);
}

std::uint32_t RecordingService::RasEnumEntriesA(std::string_view phonebook,
                                                std::span<std::uint8_t> names,
                                                std::uint32_t& byteCount,
                                                std::uint32_t& entryCount) {
    calls.push_back(WithSize("RasEnumEntriesA", names));
    if (listNothing) {
        byteCount = 0;
        entryCount = 0;
        return ras::kSuccess;
    }
    return inner_.RasEnumEntriesA(phonebook, names, byteCount, entryCount);
}

std::uint32_t RecordingService::RasGetEntryPropertiesA(std::string_view phonebook,
                                                       std::string_view entryName,
                                                       std::span<std::uint8_t> entry,
                                                       std::uint32_t& entrySize) {
    // Recorded without a size, because a caller who only wants to learn the size may pass an empty
    // buffer, which has no size field to read.
    calls.push_back("RasGetEntryPropertiesA");
    return inner_.RasGetEntryPropertiesA(phonebook, entryName, entry, entrySize);
}

std::uint32_t RecordingService::RasSetEntryPropertiesA(std::string_view phonebook,
                                                       std::string_view entryName,
                                                       std::span<const std::uint8_t> entry) {
    calls.push_back(WithSize("RasSetEntryPropertiesA", entry));
    lastEntry.assign(entry.begin(), entry.end());
    return inner_.RasSetEntryPropertiesA(phonebook, entryName, entry);
}

std::uint32_t RecordingService::RasGetErrorStringA(std::uint32_t code, std::span<char> buffer) {
    calls.push_back("RasGetErrorStringA");
    return inner_.RasGetErrorStringA(code, buffer);
}

DialUpFixture::DialUpFixture(const std::function<void(rassim::SimulatorSettings&)>& adjust)
    : run(fakes.platform, {folder.path(), "Parcelon", ""}),
      simulator(fakes.files, SettingsFor(folder, adjust)),
      service(simulator),
      dialUp(run, service, messages) {
    run.errors.attachDialUp(dialUp);
    run.iniPath = folder.file("Parcelon.ini");
    folder.write("Parcelon.ini", "[SETUP]\r\nConnectionType=ISP\r\nDUNName=\r\n");
    run.settings.ConnectionType = "ISP";
    run.serviceAccount.Password = "service-secret";
    run.serviceAccount.DialNumber = "18005550100";
    run.progress.setActive(true);
}

// Only ProgramEnd is turned into a result; other exceptions go on to the test and make it fail.
int DialUpFixture::dial() {
    try {
        dialUp.DialDUN();
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
    return -1;
}

std::vector<int> DialUpFixture::progressSteps() const {
    std::vector<int> steps;
    for (const auto& event : fakes.windows.eventsOf("progress")) steps.push_back(event.step);
    return steps;
}

std::string DialUpFixture::log() const {
    // A run without errors may leave no log file, which counts as an empty log.
    return folder.exists("Parcelon.log") ? folder.read("Parcelon.log") : "";
}

std::string DialUpFixture::iniValue(const std::string& key) {
    return fakes.profile.read("SETUP", key, run.iniPath);
}

std::string DialUpFixture::allUsersPhonebook() const {
    return folder.read("rassim/AllUsers/rasphone.pbk");
}

std::string DialUpFixture::userPhonebook() const {
    return folder.read("rassim/User/rasphone.pbk");
}

void DialUpFixture::addEntry(const std::string& name, const std::string& phonebookPath) {
    std::uint32_t size = 0;
    ras::Buffer none;
    simulator.RasGetEntryPropertiesA("", "", none, size);
    ras::Buffer entry(size, 0);
    ras::PutSize(entry, size);
    const auto layout = ras::EntryLayoutForSize(size);
    ras::PutText(entry, layout.localPhoneNumber, "5550199");
    ras::PutText(entry, layout.deviceType, "modem");
    if (simulator.RasSetEntryPropertiesA(phonebookPath, name, entry) != 0) {
        throw std::runtime_error("the simulator refused the entry " + name);
    }
}

}  // namespace trv::test
