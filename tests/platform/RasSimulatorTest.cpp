#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "platform/RasStructures.h"
#include "rassim/ErrorTexts.h"
#include "rassim/RasSimulator.h"

namespace trv::rassim {
namespace {

using test::TempFolder;

// The newest dial structure of this build: 1060 bytes, 1064 in a 64-bit Windows build.
constexpr std::uint32_t kNewestDialSize = ras::kDialParamsLayouts[0].size;

class RasSimulatorTest : public ::testing::Test {
  protected:
    // The adjustment runs on the folder defaults before the simulator is built. Each call uses the
    // same "sim" folder, so a second simulator sees what the first one stored, though its own
    // settings may differ.
    RasSimulator make(const std::function<void(SimulatorSettings&)>& adjust = nullptr) {
        auto settings = SimulatorSettings::inFolder(folder.file("sim"));
        if (adjust) adjust(settings);
        return RasSimulator(files, settings);
    }

    static ras::Buffer entry(std::uint32_t size, const std::string& phoneNumber) {
        ras::Buffer structure(size, 0);
        ras::PutSize(structure, size);
        const auto layout = ras::EntryLayoutForSize(size);
        ras::PutText(structure, layout.localPhoneNumber, phoneNumber);
        ras::PutText(structure, layout.deviceType, "Modem");
        return structure;
    }

    static ras::Buffer dialParams(std::uint32_t size, const std::string& name) {
        ras::Buffer structure(size, 0);
        ras::PutSize(structure, size);
        for (const auto& layout : ras::kDialParamsLayouts) {
            if (layout.size == size) ras::PutText(structure, layout.entryName, name);
        }
        return structure;
    }

    static std::uint32_t status(RasSimulator& simulator, RasHandle handle) {
        ras::Buffer buffer(288, 0);
        ras::PutSize(buffer, 288);
        return simulator.RasGetConnectStatusA(handle, buffer);
    }

    // The order matters: the reference is bound to the object owned by the member before it, and
    // members are initialised in the order of declaration.
    TempFolder folder;
    std::unique_ptr<FileSystem> ownedFiles = MakeFileSystem("test");
    FileSystem& files = *ownedFiles;
};

TEST_F(RasSimulatorTest, SettingAnEntryKeepsEverythingElseInThePhonebookFile) {
    const std::string other = "; written by hand\r\n[Other]\r\nUnknownKey=7\r\nPhoneNumber=1\r\n";
    folder.write("book.pbk", other);
    RasSimulator simulator = make();

    ASSERT_EQ(simulator.RasSetEntryPropertiesA(folder.file("book.pbk"), "Line", entry(2088, "111")),
              0u);
    // Differs from the first name only in case, so it must replace the existing section and not
    // add a second one.
    ASSERT_EQ(simulator.RasSetEntryPropertiesA(folder.file("book.pbk"), "LINE", entry(2088, "222")),
              0u);

    const std::string text = folder.read("book.pbk");
    EXPECT_TRUE(text.starts_with(other + "[Line]\r\n"));  // one entry, under its first name
    EXPECT_EQ(text.find("[LINE]"), std::string::npos);
    EXPECT_NE(text.find("PhoneNumber=222\r\n"), std::string::npos);
    EXPECT_EQ(text.find("PhoneNumber=111"), std::string::npos);
}

TEST_F(RasSimulatorTest, EntriesRefusedForSizeNameOrSetting) {
    RasSimulator simulator = make();
    // 1768 is a valid older entry size, but this simulator works with 2088, as the size query at
    // the end shows.
    EXPECT_EQ(simulator.RasSetEntryPropertiesA("", "A", entry(1768, "1")), ras::kInvalidSize);
    EXPECT_EQ(simulator.RasSetEntryPropertiesA("", "[A]", entry(2088, "1")), ras::kInvalidName);
    EXPECT_EQ(simulator.RasSetEntryPropertiesA("", "  ", entry(2088, "1")), ras::kInvalidName);
    RasSimulator refusing = make([](auto& s) { s.setEntryResult = 624; });
    EXPECT_EQ(refusing.RasSetEntryPropertiesA("", "A", entry(2088, "1")), 624u);
    // One check covers all four refusals, since both simulators write to the same folder.
    EXPECT_FALSE(folder.exists("sim/AllUsers/rasphone.pbk"));

    std::uint32_t size = 0;
    ras::Buffer none;
    // An empty name with an empty buffer asks for the structure size: the call fails as too small
    // but fills in the size.
    EXPECT_EQ(simulator.RasGetEntryPropertiesA("", "", none, size), ras::kBufferTooSmall);
    EXPECT_EQ(size, 2088u);
}

TEST_F(RasSimulatorTest, ListsBothPhonebooksWithTheirPathsInTheFormAsked) {
    RasSimulator simulator = make([](auto& s) { s.entryNameSizes = {532, 28}; });
    ASSERT_EQ(simulator.RasSetEntryPropertiesA("", "Shared", entry(2088, "1")), 0u);
    const std::string userBook = simulator.settings().userPhonebook;
    ASSERT_EQ(
        simulator.RasSetEntryPropertiesA(userBook, "A name longer than twenty", entry(2088, "2")),
        0u);

    ras::Buffer probe(4, 0);
    ras::PutSize(probe, 264);
    std::uint32_t bytes = 0, count = 0;
    EXPECT_EQ(simulator.RasEnumEntriesA("", probe, bytes, count), ras::kInvalidSize);

    for (std::uint32_t size : {532u, 28u}) {
        ras::PutSize(probe, size);
        bytes = 0;
        ASSERT_EQ(simulator.RasEnumEntriesA("", probe, bytes, count), ras::kBufferTooSmall);
        ASSERT_EQ(count, 2u);
        ASSERT_EQ(bytes, 2 * size);
        ras::Buffer names(bytes, 0);
        ras::PutSize(names, size);
        ASSERT_EQ(simulator.RasEnumEntriesA("", names, bytes, count), 0u);
        const auto& layout = size == 532 ? ras::kEntryNameLayouts[0] : ras::kEntryNameLayouts[2];
        auto second = std::span<const std::uint8_t>(names).subspan(size);
        EXPECT_EQ(ras::GetText(names, layout.entryName), "Shared");
        if (size == 532) {
            EXPECT_EQ(ras::GetText(second, layout.entryName), "A name longer than twenty");
            EXPECT_EQ(ras::GetText(names, *layout.phonebookPath),
                      simulator.settings().allUsersPhonebook);
            EXPECT_EQ(ras::GetWord(names, *layout.flags), ras::kEntryInAllUsersPhonebook);
            EXPECT_EQ(ras::GetText(second, *layout.phonebookPath), userBook);
            EXPECT_EQ(ras::GetWord(second, *layout.flags), ras::kEntryInUserPhonebook);
        } else {
            EXPECT_EQ(ras::GetText(second, layout.entryName), "A name longer than t");
        }
    }
}

TEST_F(RasSimulatorTest, StoredDialParametersComeBackForKnownEntriesOnly) {
    RasSimulator simulator = make([](auto& s) { s.dialParamsSizes = {1052, 816}; });
    ASSERT_EQ(simulator.RasSetEntryPropertiesA("", "ISP", entry(2088, "1")), 0u);
    simulator.storeDialParams("isp", "dealer", "pw", "dom");
    bool saved = true;

    auto unknown = dialParams(1052, "Nobody");
    EXPECT_EQ(simulator.RasGetEntryDialParamsA("", unknown, saved), ras::kCannotFindPhonebookEntry);
    auto empty = dialParams(1052, "");
    EXPECT_EQ(simulator.RasGetEntryDialParamsA("", empty, saved), ras::kCannotFindPhonebookEntry);
    auto tooNew = dialParams(kNewestDialSize, "ISP");
    EXPECT_EQ(simulator.RasGetEntryDialParamsA("", tooNew, saved), ras::kInvalidSize);

    auto known = dialParams(816, "ISP");
    ASSERT_EQ(simulator.RasGetEntryDialParamsA("", known, saved), 0u);
    const auto& layout = ras::kDialParamsLayouts[2];
    EXPECT_EQ(ras::GetText(known, layout.userName), "dealer");
    EXPECT_EQ(ras::GetText(known, layout.password), "pw");
    EXPECT_EQ(ras::GetText(known, layout.domain), "dom");
    EXPECT_TRUE(saved);
    EXPECT_FALSE(files.readableByOthers(folder.file("sim/dialparams")));
}

TEST_F(RasSimulatorTest, ConnectionsStayKnownAcrossProcessesUntilHungUpAndQueried) {
    RasSimulator first = make([](auto& s) { s.hangupQueries = 2; });
    ASSERT_EQ(first.RasSetEntryPropertiesA("", "Line", entry(2088, "555")), 0u);
    RasHandle handle = 0;
    auto params = dialParams(kNewestDialSize, "line");
    ASSERT_EQ(first.RasDialA("", params, handle), 0u);
    ASSERT_NE(handle, 0u);

    // Another process (another simulator on the same folder) sees the line up.
    RasSimulator second = make([](auto& s) { s.hangupQueries = 2; });
    ras::Buffer buffer(288, 0);
    ras::PutSize(buffer, 288);
    ASSERT_EQ(second.RasGetConnectStatusA(handle, buffer), 0u);
    const auto& layout = ras::kConnStatusLayouts[0];
    EXPECT_EQ(ras::GetWord(buffer, layout.state), ras::kConnectedState);
    EXPECT_EQ(ras::GetText(buffer, *layout.phoneNumber), "555");

    EXPECT_EQ(second.RasHangUpA(handle), 0u);
    EXPECT_EQ(status(first, handle), 0u);
    EXPECT_EQ(status(first, handle), 0u);
    EXPECT_EQ(status(first, handle), ras::kInvalidHandle);
    EXPECT_EQ(first.RasHangUpA(handle), ras::kInvalidHandle);

    RasHandle next = 0;
    ASSERT_EQ(second.RasDialA("", params, next), 0u);
    EXPECT_NE(next, handle);
}

TEST_F(RasSimulatorTest, AFailedDialStillGivesAHandleThatMustBeHungUp) {
    RasSimulator simulator = make([](auto& s) {
        s.dialResult = 691;
        // With 0 queries the handle is gone at the first status call after the hang-up.
        s.hangupQueries = 0;
    });
    ASSERT_EQ(simulator.RasSetEntryPropertiesA("", "Line", entry(2088, "555")), 0u);
    RasHandle refused = 0, missing = 0;
    EXPECT_EQ(simulator.RasDialA("", dialParams(kNewestDialSize, "Line"), refused), 691u);
    // A missing entry is reported ahead of the configured dial result.
    EXPECT_EQ(simulator.RasDialA("", dialParams(kNewestDialSize, "Nowhere"), missing), 623u);
    for (RasHandle handle : {refused, missing}) {
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(status(simulator, handle), 0u);
        EXPECT_EQ(simulator.RasHangUpA(handle), 0u);
        EXPECT_EQ(status(simulator, handle), ras::kInvalidHandle);
    }
    // The size is checked first, so neither the configured result nor the missing name shows.
    EXPECT_EQ(simulator.RasDialA("", dialParams(900, "Line"), refused), ras::kInvalidSize);
}

TEST_F(RasSimulatorTest, ErrorStringsForItsOwnCodes) {
    RasSimulator simulator = make();
    std::array<char, 512> buffer{};
    ASSERT_EQ(simulator.RasGetErrorStringA(691, buffer), 0u);
    EXPECT_EQ(std::string(buffer.data()), ErrorText(691));
    EXPECT_EQ(simulator.RasGetErrorStringA(5, buffer), ras::kInvalidParameter);
    std::array<char, 8> small{};
    EXPECT_EQ(simulator.RasGetErrorStringA(691, small), ras::kBufferTooSmall);
}

TEST(SimulatorSettings, ReadFromTheEnvironment) {
    test::FakeSystemInfo system;
    auto defaults = SimulatorSettings::fromEnvironment(system, "/opt/agent/rassim");
    EXPECT_EQ(defaults.folder, "/opt/agent/rassim");
    EXPECT_EQ(defaults.allUsersPhonebook, "/opt/agent/rassim/AllUsers/rasphone.pbk");
    EXPECT_EQ(defaults.dialResult, 0u);

    system.variables = {
        {"TRV_RASSIM_DIR", "/tmp/sim"},         {"TRV_RASSIM_DIAL", "691"},
        {"TRV_RASSIM_HANGUP_QUERIES", "never"}, {"TRV_RASSIM_DIALPARAMS_SIZES", "1052,816"},
        {"TRV_RASSIM_ENTRY_SIZE", "1672"},      {"TRV_RASSIM_PBK_USER", "/home/d/user.pbk"}};
    auto set = SimulatorSettings::fromEnvironment(system, "/opt/agent/rassim");
    EXPECT_EQ(set.folder, "/tmp/sim");
    // No variable sets this path, so it follows the changed folder, while the user phonebook has
    // its own.
    EXPECT_EQ(set.allUsersPhonebook, "/tmp/sim/AllUsers/rasphone.pbk");
    EXPECT_EQ(set.userPhonebook, "/home/d/user.pbk");
    EXPECT_EQ(set.dialResult, 691u);
    // The word "never" is kept as -1, a value no real count can have.
    EXPECT_EQ(set.hangupQueries, -1);
    EXPECT_EQ(set.dialParamsSizes, (std::vector<std::uint32_t>{1052, 816}));
    EXPECT_EQ(set.entrySize, 1672u);

    // A word for a number, a size no entry version has, and a wrong list separator. Each must
    // throw instead of falling back to a default, and each is set alone so that it is the cause.
    for (auto [name, value] :
         {std::pair{"TRV_RASSIM_DIAL", "busy"}, std::pair{"TRV_RASSIM_ENTRY_SIZE", "100"},
          std::pair{"TRV_RASSIM_CONNSTATUS_SIZES", "288;64"}}) {
        test::FakeSystemInfo bad;
        bad.variables = {{name, value}};
        EXPECT_THROW(SimulatorSettings::fromEnvironment(bad, "/x"), Failure) << name;
    }
}

}  // namespace
}  // namespace trv::rassim
