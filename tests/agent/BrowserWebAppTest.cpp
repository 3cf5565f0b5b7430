#include "BrowserWebApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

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

// The probe lies in a folder of the run's own inside the temporary folder, so two runs at
// once never delete each other's, and a probe another user's run left there is never
// touched; nothing of the run's stays behind.
TEST(GetDefaultBrowser, AsksAboutAProbeOfItsOwnThatDoesNotRemain) {
    WebFixture fixture;
    auto& fakes = fixture.agent.fakes;
    fakes.shell.lookup = {42, std::string("/usr/bin/browser\0\0  \0", 21)};
    fixture.agent.folder.write("dummy.html", "another run's probe");
    std::vector<std::string> probesSeen;
    fakes.shell.duringLookup = [&](const std::string& probe) {
        probesSeen.push_back(probe);
        EXPECT_TRUE(fakes.files.exists(probe)) << probe;
    };

    std::int32_t code = 0;
    EXPECT_EQ(fixture.web.GetDefaultBrowser(code), "/usr/bin/browser");
    EXPECT_EQ(fixture.web.GetDefaultBrowser(code), "/usr/bin/browser");

    EXPECT_EQ(code, 42);
    ASSERT_EQ(probesSeen.size(), 2u);
    EXPECT_NE(probesSeen[0], probesSeen[1]) << "each lookup probes in a folder of its own";
    for (const std::string& probe : probesSeen) {
        const std::string temp = fakes.system.temp;
        ASSERT_TRUE(probe.starts_with(temp)) << probe;
        const std::string inside = probe.substr(temp.size());
        EXPECT_TRUE(inside.ends_with("dummy.html")) << probe;
        EXPECT_NE(inside, "dummy.html") << "not the shared temporary folder itself";
    }
    EXPECT_EQ(fixture.agent.folder.read("dummy.html"), "another run's probe");
    EXPECT_EQ(fakes.files.listFolder(fakes.system.temp).size(), 1u) << "only the other probe";
}

// The lookup only chooses how the page opens: a probe that cannot be made, a lookup that
// fails, or a probe that is gone when it is removed (another program cleaned the temporary
// folder) leave the run going, as "no program found", with the cause in the log.
TEST(GetDefaultBrowser, AFailureOnTheWayIsNoProgramFoundAndNeverEndsTheRun) {
    struct Case {
        const char* what;
        bool noTemporaryFolder;
        std::function<void(const std::string&)> duringLookup;
        bool lookupAnswered;  // the shell's answer stands
    };
    const Case cases[] = {
        {"the temporary folder is missing", true, nullptr, false},
        {"the lookup fails", false,
         [](const std::string&) {
             throw Failure(error::kPermissionDenied, "Parcelon", "Permission denied");
         },
         false},
        {"the probe was removed by someone else", false,
         [](const std::string& probe) { std::remove(probe.c_str()); }, true},
    };
    for (const Case& c : cases) {
        WebFixture fixture;
        auto& fakes = fixture.agent.fakes;
        TempFolder temp;
        fakes.system.temp =
            TextFiles::AddBackslash(c.noTemporaryFolder ? temp.file("missing") : temp.path());
        fakes.shell.lookup = {42, "/usr/bin/iexplore"};
        fakes.shell.duringLookup = c.duringLookup;

        std::int32_t code = 99;
        const std::string browser = fixture.web.GetDefaultBrowser(code);

        if (c.lookupAnswered) {
            EXPECT_EQ(browser, "/usr/bin/iexplore") << c.what << ": the lookup's answer holds";
            EXPECT_EQ(code, 42) << c.what;
        } else {
            EXPECT_EQ(browser, "") << c.what;
            EXPECT_LE(code, 32) << c.what;
        }
        EXPECT_NE(fixture.agent.log().find("dummy.html"), std::string::npos) << c.what;
        if (!c.noTemporaryFolder) {
            EXPECT_TRUE(fakes.files.listFolder(fakes.system.temp).empty()) << c.what;
        }
    }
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

// Without a lookup the web application still opens, by the route for a browser that is not
// the one it is made for.
TEST(LaunchTRV, AProbeThatCannotBeWrittenStillOpensTheApplication) {
    WebFixture fixture;
    auto& fakes = fixture.agent.fakes;
    fakes.system.temp = TextFiles::AddBackslash(fixture.agent.folder.file("missing"));

    fixture.web.LaunchTRV();

    EXPECT_TRUE(fakes.shell.lookups.empty());
    EXPECT_EQ(fakes.windows.eventsOf("messagebox").size(), 1u);  // the warning only
    EXPECT_EQ(fakes.shell.automated, std::vector<std::string>{kAddress});
    EXPECT_EQ(fixture.agent.log().find("Source = LaunchTRV-"), std::string::npos);
}

}  // namespace
}  // namespace trv::test
