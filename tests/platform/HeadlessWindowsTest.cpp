#include "headless/HeadlessWindows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "FakePlatform.h"
#include "headless/HeadlessShell.h"
#include "headless/Transcript.h"

namespace trv::test {
namespace {

TEST(HeadlessWindows, WritesOneJsonLinePerWindowAction) {
    TempFolder folder;
    folder.write("W95MBX04.ICO", "icon");
    std::ostringstream out;
    headless::Transcript transcript(out);
    headless::HeadlessWindows windows(transcript, "Parcelon");

    windows.showProgress({ProgressLayout::Agent, 0, 5, "Initializing..."});
    windows.showProgress({ProgressLayout::Installer, std::string("first"), 50, "x"});
    windows.closeProgress();
    windows.closeProgress();  // already closed: nothing
    windows.messageBox("line\r\n\"quoted\"\t\x01", "TRV", 16);
    windows.showDialog({"Done.", "TRV", 64, "W95MBX04.ICO", folder.file("W95MBX04.ICO")});
    windows.unloadAllForms();

    EXPECT_EQ(out.str(),
              "{\"ui\":\"progress\",\"step\":0,\"value\":5,\"title\":\"Initializing...\"}\n"
              "{\"ui\":\"progress\",\"step\":\"first\",\"value\":50,\"title\":\"x\"}\n"
              "{\"ui\":\"progress-closed\"}\n"
              "{\"ui\":\"messagebox\",\"style\":16,\"title\":\"TRV\","
              "\"text\":\"line\\r\\n\\\"quoted\\\"\\t\\u0001\"}\n"
              "{\"ui\":\"dialog\",\"style\":64,\"title\":\"TRV\",\"text\":\"Done.\","
              "\"icon\":\"W95MBX04.ICO\"}\n"
              "{\"ui\":\"unload-all\"}\n");
}

TEST(HeadlessWindows, ADialogWhoseIconIsMissingFailsAndShowsNothing) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    headless::HeadlessWindows windows(transcript, "Parcelon");
    EXPECT_THROW(windows.showDialog({"x", "TRV", 16, "W95MBX01.ICO", "/no/W95MBX01.ICO"}), Failure);
    EXPECT_EQ(out.str(), "");
}

TEST(HeadlessWindows, TheTimerTicksUntilAHandlerUnloadsAllWindows) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    headless::HeadlessWindows windows(transcript, "Parcelon");
    int ticks = 0;
    windows.openMainWindow();
    windows.setTimer(1, [&] {
        if (++ticks == 3) windows.unloadAllForms();
    });
    EXPECT_EQ(windows.runEventLoop(), 0);
    EXPECT_EQ(ticks, 3);
}

TEST(HeadlessShell, OpensNothingAndKeepsPasswordsOutOfTheTranscript) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    RecordingShell lookup;
    headless::HeadlessShell shell(lookup, transcript);
    shell.open("/usr/bin/browser", "http://h/trv/Done?DealerID=D1");
    shell.openWithBrowserAutomation("http://h/App?DealerID=D1&Password=s%26cret&Redirect=True");
    EXPECT_TRUE(lookup.opened.empty());
    EXPECT_EQ(out.str(),
              "{\"ui\":\"shell-open\",\"program\":\"/usr/bin/browser\","
              "\"argument\":\"http://h/trv/Done?DealerID=D1\"}\n"
              "{\"ui\":\"browser-automation\","
              "\"url\":\"http://h/App?DealerID=D1&Password=***&Redirect=True\"}\n");
}

}  // namespace
}  // namespace trv::test
