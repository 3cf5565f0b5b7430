// The dial-up service on rasapi32: first with stand-ins for the system's entry points,
// which show exactly what reaches the system and that its answers come back unchanged;
// then against the system's own rasapi32.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/RasStructures.h"
#include "win32/RasApiDialUpService.h"

namespace trv::win32 {
namespace {

using ras::Buffer;

// What the stand-ins were given and what they answer. One recorder at a time, set by the
// fixture: the stand-ins are plain functions, as the system's are.
struct Recorder {
    std::vector<std::string> calls;
    // Texts as received; nullopt for no text (a null pointer).
    std::optional<std::string> phonebook, entryName;
    bool nullExtras = true;  // every extension, notifier, reserved and device argument null
    bool alignedStructure = true;
    Buffer structure;               // the structure's bytes as the system saw them
    DWORD sizeGiven = 0;            // a size or byte count passed beside the structure
    HRASCONN connection = nullptr;  // the handle the system was asked about

    DWORD answer = 0;
    HRASCONN connectionToGive = nullptr;
    DWORD sizeToGive = 0, countToGive = 0;
    std::string textToWrite;  // into the structure's text field (or the error buffer)
};
Recorder* recorder = nullptr;

std::optional<std::string> Text(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void See(const char* call, const void* structure, std::size_t size) {
    recorder->calls.push_back(call);
    // The address must be a multiple of 8. A null pointer passes this too and is recorded as an
    // empty structure.
    recorder->alignedStructure = reinterpret_cast<std::uintptr_t>(structure) % 8 == 0;
    const auto* bytes = static_cast<const std::uint8_t*>(structure);
    recorder->structure = structure ? Buffer(bytes, bytes + size) : Buffer{};
}

DWORD WINAPI Dial(LPRASDIALEXTENSIONS extensions, LPCSTR phonebook, LPRASDIALPARAMSA params,
                  DWORD notifierType, LPVOID notifier, LPHRASCONN connection) {
    // The structure states its own length in dwSize, and that many bytes are recorded.
    See("RasDialA", params, params->dwSize);
    recorder->phonebook = Text(phonebook);
    // The connection is read before the answer overwrites it: the service must hand in a variable
    // that is already null.
    recorder->nullExtras = !extensions && notifierType == 0 && !notifier && !*connection;
    *connection = recorder->connectionToGive;
    return recorder->answer;
}

DWORD WINAPI HangUp(HRASCONN connection) {
    recorder->calls.push_back("RasHangUpA");
    recorder->connection = connection;
    return recorder->answer;
}

DWORD WINAPI GetConnectStatus(HRASCONN connection, LPRASCONNSTATUSA status) {
    // The state and the device name are written after this copy, so the record still shows the
    // bare request.
    See("RasGetConnectStatusA", status, status->dwSize);
    recorder->connection = connection;
    status->rasconnstate = RASCS_Connected;
    std::strcpy(status->szDeviceName, recorder->textToWrite.c_str());
    return recorder->answer;
}

DWORD WINAPI GetEntryDialParams(LPCSTR phonebook, LPRASDIALPARAMSA params, LPBOOL saved) {
    See("RasGetEntryDialParamsA", params, params->dwSize);
    recorder->phonebook = Text(phonebook);
    std::strcpy(params->szUserName, recorder->textToWrite.c_str());
    *saved = TRUE;
    return recorder->answer;
}

DWORD WINAPI EnumEntries(LPCSTR reserved, LPCSTR phonebook, LPRASENTRYNAMEA names, LPDWORD bytes,
                         LPDWORD count) {
    // With a byte count of 0 the caller still passes a dwSize, so its four bytes are recorded.
    // Copying 0 bytes would hide whether the probe arrived.
    See("RasEnumEntriesA", names, *bytes > 0 ? *bytes : sizeof(DWORD));
    recorder->phonebook = Text(phonebook);
    recorder->nullExtras = !reserved;
    recorder->sizeGiven = *bytes;
    // A name is written only if a whole entry fits; the size probe's buffer has just 4 bytes and
    // must stay untouched.
    if (*bytes >= sizeof(RASENTRYNAMEA)) {
        std::strcpy(names->szEntryName, recorder->textToWrite.c_str());
    }
    *bytes = recorder->sizeToGive;
    *count = recorder->countToGive;
    return recorder->answer;
}

DWORD WINAPI GetEntryProperties(LPCSTR phonebook, LPCSTR entryName, LPRASENTRYA entry, LPDWORD size,
                                LPBYTE deviceInfo, LPDWORD deviceInfoSize) {
    // In a size query the pointer is null and the size 0, which leaves the recorded structure
    // empty.
    See("RasGetEntryPropertiesA", entry, *size);
    recorder->phonebook = Text(phonebook);
    recorder->entryName = Text(entryName);
    recorder->nullExtras = !deviceInfo && !deviceInfoSize;
    recorder->sizeGiven = *size;
    *size = recorder->sizeToGive;
    return recorder->answer;
}

DWORD WINAPI SetEntryProperties(LPCSTR phonebook, LPCSTR entryName, LPRASENTRYA entry, DWORD size,
                                LPBYTE deviceInfo, DWORD deviceInfoSize) {
    See("RasSetEntryPropertiesA", entry, size);
    recorder->phonebook = Text(phonebook);
    recorder->entryName = Text(entryName);
    recorder->nullExtras = !deviceInfo && deviceInfoSize == 0;
    recorder->sizeGiven = size;
    return recorder->answer;
}

DWORD WINAPI GetErrorString(UINT code, LPSTR buffer, DWORD size) {
    recorder->calls.push_back("RasGetErrorStringA " + std::to_string(code));
    recorder->sizeGiven = size;
    // Cuts the text to the buffer and ends it with a NUL, whatever its length.
    std::snprintf(buffer, size, "%s", recorder->textToWrite.c_str());
    return recorder->answer;
}

class RasApiStandIns : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty recorder
    // and a service that has not given out a handle yet.
    RasApiStandIns() { recorder = &seen; }
    ~RasApiStandIns() override { recorder = nullptr; }

    static RasApiFunctions standIns() {
        RasApiFunctions functions;
        functions.dial = &Dial;
        functions.hangUp = &HangUp;
        functions.getConnectStatus = &GetConnectStatus;
        functions.getEntryDialParams = &GetEntryDialParams;
        functions.enumEntries = &EnumEntries;
        functions.getEntryProperties = &GetEntryProperties;
        functions.setEntryProperties = &SetEntryProperties;
        functions.getErrorString = &GetErrorString;
        return functions;
    }

    static Buffer dialParams(const std::string& entryName, const std::string& password) {
        const auto& layout = ras::kDialParamsLayouts[0];
        Buffer params(layout.size, 0);
        ras::PutSize(params, layout.size);
        ras::PutText(params, layout.entryName, entryName);
        ras::PutText(params, layout.userName, "TRVUSER");
        ras::PutText(params, layout.password, password);
        ras::PutText(params, layout.domain, "halvorne");
        ras::PutWord(params, *layout.callbackId, 7);
        return params;
    }

    static Buffer status(std::uint32_t size) {
        Buffer buffer(size, 0);
        ras::PutSize(buffer, size);
        return buffer;
    }

    Recorder seen;
    RasApiDialUpService service{standIns()};
};

// A connection handle the system might give on x64: it does not fit 32 bits there.
HRASCONN Connection(std::uintptr_t value) {
    return reinterpret_cast<HRASCONN>(value);
}
// Cut to 32 bits the wide value would read 0x12345678. A service that merely shortened handles
// would therefore pass a wrong one back to the system, and the comparisons below would show it.
constexpr std::uintptr_t kWideHandle = sizeof(void*) > 4 ? 0x7FF6'1234'5678 : 0x1234'5678;

TEST_F(RasApiStandIns, TheDialGoesToTheSystemAsBuiltAndItsAnswerComesBackAsGiven) {
    const Buffer params = dialParams("TRV RAS", "service-secret");
    // Placed one byte off any alignment, as a caller's buffer may be.
    Buffer storage(params.size() + 1, 0);
    std::copy(params.begin(), params.end(), storage.begin() + 1);
    // The span starts at the second byte of the storage, so the parameters begin at an odd
    // address.
    const std::span<const std::uint8_t> misaligned(storage.data() + 1, params.size());
    seen.answer = 691;
    seen.connectionToGive = Connection(kWideHandle);

    RasHandle handle = 0;
    EXPECT_EQ(service.RasDialA("", misaligned, handle), 691u);

    EXPECT_EQ(seen.calls, std::vector<std::string>{"RasDialA"});
    // Byte for byte the same, so the service changes nothing in the parameters on their way.
    EXPECT_EQ(seen.structure, params);
    // The input was misaligned, so the service must have made an aligned copy for the system.
    EXPECT_TRUE(seen.alignedStructure);
    EXPECT_EQ(seen.phonebook, std::nullopt) << "the default phonebook is no phonebook";
    EXPECT_TRUE(seen.nullExtras) << "no extensions, notifier type 0, no notifier";
    EXPECT_NE(handle, 0u) << "a failed dial still gives a handle to hang up";

    RasHandle other = 0;
    EXPECT_EQ(service.RasDialA("C:\\Books\\dealer.pbk", params, other), 691u);
    EXPECT_EQ(seen.phonebook, "C:\\Books\\dealer.pbk");
    EXPECT_EQ(other, handle) << "the same connection has the same handle";
}

TEST_F(RasApiStandIns, AHandleTooWideForTheInterfaceReachesTheSystemWhole) {
    seen.connectionToGive = Connection(kWideHandle);
    RasHandle first = 0;
    ASSERT_EQ(service.RasDialA("", dialParams("A", ""), first), 0u);
    seen.connectionToGive = Connection(kWideHandle + 0x40);
    RasHandle second = 0;
    ASSERT_EQ(service.RasDialA("", dialParams("B", ""), second), 0u);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    seen.answer = 0;
    EXPECT_EQ(service.RasHangUpA(first), 0u);
    EXPECT_EQ(seen.connection, Connection(kWideHandle));
    seen.textToWrite = "modem one";
    Buffer connection = status(288);
    EXPECT_EQ(service.RasGetConnectStatusA(second, connection), 0u);
    EXPECT_EQ(seen.connection, Connection(kWideHandle + 0x40));
    EXPECT_EQ(seen.structure, status(288));
    const auto& layout = ras::kConnStatusLayouts[0];
    EXPECT_EQ(ras::GetWord(connection, layout.state), ras::kConnectedState);
    EXPECT_EQ(ras::GetText(connection, layout.deviceName), "modem one");
}

TEST_F(RasApiStandIns, AConnectionTheSystemNoLongerKnowsIsInvalidWithoutAskingItAgain) {
    seen.connectionToGive = Connection(kWideHandle);
    RasHandle handle = 0;
    ASSERT_EQ(service.RasDialA("", dialParams("A", ""), handle), 0u);
    Buffer buffer = status(160);
    // A successful hang-up does not make the service forget the handle, as the status query after
    // it shows. The connection may take time to end, and callers ask for its state until the
    // handle is invalid. Only the system's own kInvalidHandle removes it.
    EXPECT_EQ(service.RasHangUpA(handle), 0u);
    EXPECT_EQ(service.RasGetConnectStatusA(handle, buffer), 0u);
    seen.answer = ras::kInvalidHandle;
    EXPECT_EQ(service.RasGetConnectStatusA(handle, buffer), ras::kInvalidHandle);
    // From here on the answers must come from the service alone, so this number has to stay the
    // same up to the check below.
    const std::size_t asked = seen.calls.size();

    EXPECT_EQ(service.RasHangUpA(handle), ras::kInvalidHandle);
    EXPECT_EQ(service.RasGetConnectStatusA(handle, buffer), ras::kInvalidHandle);
    // Handles the system never gave, "no connection" among them.
    for (RasHandle never : {RasHandle{0}, handle + 1, RasHandle{0xFFFFFFFF}}) {
        // Neither zero, nor the number after the last handle, nor the largest value may be taken
        // for a known connection.
        EXPECT_EQ(service.RasHangUpA(never), ras::kInvalidHandle) << never;
        EXPECT_EQ(service.RasGetConnectStatusA(never, buffer), ras::kInvalidHandle) << never;
    }
    EXPECT_EQ(seen.calls.size(), asked);

    // The system may give the same value to a later connection: it is a new handle then.
    seen.answer = 0;
    RasHandle later = 0;
    ASSERT_EQ(service.RasDialA("", dialParams("A", ""), later), 0u);
    EXPECT_NE(later, handle);
    EXPECT_EQ(service.RasHangUpA(later), 0u);
    EXPECT_EQ(seen.connection, Connection(kWideHandle));
}

TEST_F(RasApiStandIns, AStructureClaimingMoreBytesThanItHasNeverReachesTheSystem) {
    seen.connectionToGive = Connection(kWideHandle);
    RasHandle handle = 0;
    ASSERT_EQ(service.RasDialA("", dialParams("A", ""), handle), 0u);
    const std::size_t asked = seen.calls.size();

    Buffer shortStatus = status(160);
    ras::PutSize(shortStatus, 288);
    EXPECT_EQ(service.RasGetConnectStatusA(handle, shortStatus), ras::kInvalidSize);
    Buffer shortParams(816, 0);
    ras::PutSize(shortParams, ras::kDialParamsLayouts[0].size);
    bool saved = true;
    EXPECT_EQ(service.RasGetEntryDialParamsA("", shortParams, saved), ras::kInvalidSize);
    EXPECT_FALSE(saved);
    RasHandle none = 5;
    EXPECT_EQ(service.RasDialA("", shortParams, none), ras::kInvalidSize);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(service.RasDialA("", Buffer(2, 0), none), ras::kInvalidSize);
    EXPECT_EQ(seen.calls.size(), asked);
}

TEST_F(RasApiStandIns, StoredDialParametersComeBackWithThePasswordSavedFlag) {
    for (const auto& layout : ras::kDialParamsLayouts) {
        Buffer params(layout.size, 0);
        ras::PutSize(params, layout.size);
        ras::PutText(params, layout.entryName, "My Provider");
        const Buffer sent = params;
        seen.answer = 0;
        seen.textToWrite = "dealer7";
        bool saved = false;
        EXPECT_EQ(service.RasGetEntryDialParamsA("", params, saved), 0u) << layout.size;
        EXPECT_EQ(seen.structure, sent) << layout.size;
        EXPECT_EQ(seen.phonebook, std::nullopt);
        EXPECT_TRUE(saved);
        if (layout.size == ras::kDialParamsLayouts[0].size) {
            // Written by the stand-in through the platform's own declaration.
            EXPECT_EQ(ras::GetText(params, layout.userName), "dealer7");
        }
    }
    Buffer params = dialParams("Gone", "");
    seen.answer = ras::kCannotFindPhonebookEntry;
    bool saved = false;
    EXPECT_EQ(service.RasGetEntryDialParamsA("C:\\pbk\\a.pbk", params, saved),
              ras::kCannotFindPhonebookEntry);
    EXPECT_EQ(seen.phonebook, "C:\\pbk\\a.pbk");
}

TEST_F(RasApiStandIns, TheEntryListPassesItsByteCountsAndEntryCountsThrough) {
    // The size probe: the first element's dwSize in a 4-byte buffer, no bytes to write.
    Buffer probe(4, 0);
    ras::PutSize(probe, 532);
    seen.answer = ras::kBufferTooSmall;
    seen.sizeToGive = 2 * 532;
    seen.countToGive = 2;
    std::uint32_t bytes = 0, count = 0;
    EXPECT_EQ(service.RasEnumEntriesA("", probe, bytes, count), ras::kBufferTooSmall);
    EXPECT_EQ(seen.sizeGiven, 0u);
    EXPECT_EQ(seen.structure, probe);
    EXPECT_EQ(seen.phonebook, std::nullopt) << "every phonebook";
    EXPECT_TRUE(seen.nullExtras) << "no reserved value";
    EXPECT_EQ(bytes, 2 * 532u);
    EXPECT_EQ(count, 2u);

    Buffer names(2 * 532, 0);
    ras::PutSize(names, 532);
    seen.answer = 0;
    seen.textToWrite = "TRV RAS";
    bytes = 5000;  // more than the buffer holds: the system is given the buffer's size
    EXPECT_EQ(service.RasEnumEntriesA("", names, bytes, count), 0u);
    EXPECT_EQ(seen.sizeGiven, 2 * 532u);
    EXPECT_EQ(ras::GetText(names, ras::kEntryNameLayouts[0].entryName), "TRV RAS");
}

TEST_F(RasApiStandIns, EntryPropertiesPassTheirSizesAndNamesThrough) {
    // The size query: no phonebook, no entry name, no structure, size 0, no device data.
    seen.answer = ras::kBufferTooSmall;
    seen.sizeToGive = 2088;
    std::uint32_t size = 0;
    EXPECT_EQ(service.RasGetEntryPropertiesA("", "", {}, size), ras::kBufferTooSmall);
    EXPECT_EQ(size, 2088u);
    EXPECT_EQ(seen.sizeGiven, 0u);
    EXPECT_TRUE(seen.structure.empty());
    EXPECT_EQ(seen.phonebook, std::nullopt);
    EXPECT_EQ(seen.entryName, std::nullopt);
    EXPECT_TRUE(seen.nullExtras);

    Buffer entry(2088, 0);
    ras::PutSize(entry, 2088);
    const auto layout = ras::EntryLayoutForSize(2088);
    ras::PutText(entry, layout.localPhoneNumber, "18005550100");
    ras::PutText(entry, layout.deviceType, "Modem");
    seen.answer = ras::kCannotWritePhonebook;
    EXPECT_EQ(service.RasSetEntryPropertiesA("", "TRV RAS", entry), ras::kCannotWritePhonebook);
    EXPECT_EQ(seen.structure, entry);
    EXPECT_EQ(seen.sizeGiven, 2088u);
    EXPECT_EQ(seen.entryName, "TRV RAS");
    EXPECT_EQ(seen.phonebook, std::nullopt);
    EXPECT_TRUE(seen.nullExtras);
}

TEST_F(RasApiStandIns, ErrorTextsComeFromTheSystemIntoTheCallersBuffer) {
    seen.textToWrite = "The remote computer did not respond.";
    // The service takes the size for the system from the buffer itself, which is why 512 is
    // expected below.
    std::array<char, 512> buffer{};
    EXPECT_EQ(service.RasGetErrorStringA(678, buffer), 0u);
    EXPECT_EQ(seen.calls, std::vector<std::string>{"RasGetErrorStringA 678"});
    EXPECT_EQ(seen.sizeGiven, 512u);
    EXPECT_EQ(std::string(buffer.data()), seen.textToWrite);
}

// ---- The system's own rasapi32 ----

// Wine's rasapi32 is a stub: it dials nothing, fills no structure and finds no entry. The
// tests say what it answers there, and what the system's own service answers elsewhere.
bool RunningUnderWine() {
    // Wine's ntdll exports wine_get_version and that of Windows does not. GetModuleHandleW adds no
    // reference to the library, so there is nothing to release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

Buffer DialParamsOfSize(std::uint32_t size, const std::string& entryName) {
    Buffer params(size, 0);
    ras::PutSize(params, size);
    for (const auto& layout : ras::kDialParamsLayouts) {
        if (layout.size == size) ras::PutText(params, layout.entryName, entryName);
    }
    return params;
}

TEST(RasApiSystem, DiallingAnEntryThatDoesNotExistFails) {
    RasApiDialUpService service;
    RasHandle handle = 0;
    const std::uint32_t result = service.RasDialA(
        "", DialParamsOfSize(ras::kDialParamsLayouts[0].size, "TRV test: no such entry"), handle);
    EXPECT_NE(result, 0u);
    if (RunningUnderWine()) {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(handle, 0u) << "the stub gives no connection";
    } else {
        EXPECT_EQ(result, ras::kCannotFindPhonebookEntry);
    }
    // A failed dial's handle is hung up until the service no longer knows it.
    service.RasHangUpA(handle);
    Buffer status(288, 0);
    ras::PutSize(status, 288);
    for (int query = 0; query < 1000; ++query) {
        if (service.RasGetConnectStatusA(handle, status) == ras::kInvalidHandle) break;
        Sleep(10);
    }
    EXPECT_EQ(service.RasGetConnectStatusA(handle, status), ras::kInvalidHandle);
}

TEST(RasApiSystem, DialParametersOfNoEntry) {
    RasApiDialUpService service;
    for (const auto& layout : ras::kDialParamsLayouts) {
        Buffer params = DialParamsOfSize(layout.size, "");
        const Buffer sent = params;
        bool saved = true;
        const std::uint32_t result = service.RasGetEntryDialParamsA("", params, saved);
        if (RunningUnderWine()) {
            EXPECT_EQ(result, 0u) << layout.size;
            EXPECT_EQ(params, sent) << layout.size << ": the stub fills nothing";
        } else {
            // Every published size of the build's architecture is accepted: the empty name
            // is looked for and not found.
            EXPECT_EQ(result, ras::kCannotFindPhonebookEntry) << layout.size;
        }
        EXPECT_FALSE(saved) << layout.size;
    }
    // A size no version of the structure has.
    Buffer odd(ras::kDialParamsLayouts[0].size, 0);
    ras::PutSize(odd, 20);
    bool saved = false;
    EXPECT_EQ(service.RasGetEntryDialParamsA("", odd, saved),
              RunningUnderWine() ? 0u : ras::kInvalidSize);
}

TEST(RasApiSystem, TheEntryListProbeAnswersWithTheBytesForTheEntriesItHas) {
    RasApiDialUpService service;
    Buffer probe(4, 0);
    ras::PutSize(probe, ras::kEntryNameLayouts[0].size);
    std::uint32_t bytes = 0, count = 0;
    const std::uint32_t result = service.RasEnumEntriesA("", probe, bytes, count);
    EXPECT_TRUE(result == 0 || result == ras::kBufferTooSmall) << result;
    EXPECT_EQ(bytes, count * ras::kEntryNameLayouts[0].size);
    if (RunningUnderWine()) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(count, 0u);
    }
}

TEST(RasApiSystem, TheEntrySizeQuery) {
    RasApiDialUpService service;
    std::uint32_t size = 0;
    const std::uint32_t result = service.RasGetEntryPropertiesA("", "", {}, size);
    if (RunningUnderWine()) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(size, 0u) << "the stub reports no size";
    } else {
        EXPECT_EQ(result, ras::kBufferTooSmall);
        // Only a lower limit, since the structure has grown over the versions of Windows and a
        // newer system may report more.
        EXPECT_GE(size, ras::kEntrySizeNarrowDevice);
    }
}

TEST(RasApiSystem, SettingAnEntryInAPhonebookOfItsOwn) {
    if (!RunningUnderWine()) GTEST_SKIP() << "it would set up an entry on this system";
    RasApiDialUpService service;
    Buffer entry(ras::kEntrySizeTypes, 0);
    ras::PutSize(entry, ras::kEntrySizeTypes);
    EXPECT_EQ(service.RasSetEntryPropertiesA("C:\\trv-test\\rasphone.pbk", "TRV RAS", entry), 0u);
}

TEST(RasApiSystem, TheErrorTextOfADialUpCode) {
    RasApiDialUpService service;
    std::array<char, 512> buffer{};
    // The buffer starts as zeros, so a first character that is still NUL shows that no text was
    // written.
    const std::uint32_t result = service.RasGetErrorStringA(ras::kAuthenticationFailure, buffer);
    if (RunningUnderWine()) {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(buffer[0], '\0') << "the stub writes no text";
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_NE(buffer[0], '\0');
    }
}

}  // namespace
}  // namespace trv::win32
