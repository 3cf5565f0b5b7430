#include "BrowserWebApp.h"

#include <gtest/gtest.h>

#include "AgentHarness.h"
#include "ErrorReport.h"
#include "common/TextFiles.h"

namespace trv::test {
using namespace trv::agent;
namespace {

using Opened = std::vector<std::pair<std::string, std::string>>;

const std::string kAddress = "http://server.example/trv/App?DealerID=D1&Password=Sekr3t";
const std::string kWarning =
    "Internet Explorer is not the default browser.  It is highly recommended that it be set as "
    "such for the TRV program to function properly.  Program will now attempt to launch the TRV "
    "with the Internet Explorer browser.";

struct WebFixture {
    WebFixture() {
        agent.run.settings.TRVURL = kAddress;
        agent.fakes.system.temp = TextFiles::AddBackslash(agent.folder.path());
    }
    AgentHarness agent;
    BrowserWebApp web{agent.run};
};

TEST(StripNul, CutsAtTheFirstNul) {
    using namespace std::string_literals;
    EXPECT_EQ(StripNul("C:\\TEMP\\\0garbage\0"s), "C:\\TEMP\\");
    EXPECT_EQ(StripNul("no nul"), "no nul");
    EXPECT_EQ(StripNul("\0"s), "");
    EXPECT_EQ(StripNul(""), "");
}

TEST(GetDefaultBrowser, AsksAboutAProbeFileThatDoesNotRemain) {
    WebFixture fixture;
    fixture.agent.fakes.shell.lookup = {42, std::string("/usr/bin/browser\0\0  \0", 21)};

    std::int32_t code = 0;
    EXPECT_EQ(fixture.web.GetDefaultBrowser(code), "/usr/bin/browser");

    EXPECT_EQ(code, 42);
    EXPECT_EQ(fixture.agent.fakes.shell.lookups,
              std::vector<std::string>{fixture.agent.fakes.system.temp + "dummy.html"});
    EXPECT_FALSE(fixture.agent.folder.exists("dummy.html"));
}

struct BrowserCase {
    std::int32_t code;
    std::string program;
    bool throughTheShell;  // false: the warning, then browser automation
};

void PrintTo(const BrowserCase& c, std::ostream* out) {
    *out << c.code << ' ' << c.program;
}

class LaunchTRV : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(LaunchTRV, OpensTheAddressUnchanged) {
    WebFixture fixture;
    auto& fakes = fixture.agent.fakes;
    fakes.shell.lookup = {GetParam().code, GetParam().program};

    fixture.web.LaunchTRV();

    if (GetParam().throughTheShell) {
        EXPECT_EQ(fakes.shell.opened, (Opened{{GetParam().program, kAddress}}));
        EXPECT_TRUE(fakes.windows.events.empty());
        EXPECT_TRUE(fakes.shell.automated.empty());
    } else {
        EXPECT_TRUE(fakes.shell.opened.empty());
        auto boxes = fakes.windows.eventsOf("messagebox");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kWarning);
        EXPECT_EQ(boxes[0].title, "TRV");
        EXPECT_EQ(boxes[0].style, 48);
        EXPECT_EQ(fakes.shell.automated, std::vector<std::string>{kAddress});
    }
    EXPECT_FALSE(fixture.agent.folder.exists("dummy.html"));
}

INSTANTIATE_TEST_SUITE_P(
    DefaultBrowsers, LaunchTRV,
    ::testing::Values(BrowserCase{42, "C:\\PROGRA~1\\INTERN~1\\IEXPLORE.EXE", true},
                      BrowserCase{33, "/opt/iexplore/iexplore", true},
                      BrowserCase{42, "/usr/bin/firefox", false}, BrowserCase{31, "", false},
                      BrowserCase{2, "iexplore", false}));  // not found, whatever the text

TEST(LaunchTRV, AMissingAutomationInterfaceIsReportedWithoutThePassword) {
    WebFixture fixture;
    fixture.agent.fakes.shell.automationMissing = true;

    EXPECT_THROW(fixture.web.LaunchTRV(), ProgramEnd);

    const std::string log = fixture.agent.log();
    EXPECT_NE(log.find("Source = LaunchTRV-Parcelon\r\nNumber=429\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Sekr3t"), std::string::npos);
    EXPECT_EQ(fixture.agent.services.calls, std::vector<std::string>{"HangupDUN"});
    EXPECT_EQ(fixture.agent.fakes.windows.eventsOf("messagebox").size(), 2u);  // warning, report
}

TEST(LaunchTRV, AProbeThatCannotBeWrittenIsReported) {
    WebFixture fixture;
    fixture.agent.fakes.system.temp = TextFiles::AddBackslash(fixture.agent.folder.file("missing"));

    EXPECT_THROW(fixture.web.LaunchTRV(), ProgramEnd);

    EXPECT_NE(fixture.agent.log().find("Source = LaunchTRV-"), std::string::npos);
    EXPECT_TRUE(fixture.agent.fakes.shell.lookups.empty());
}

}  // namespace
}  // namespace trv::test
