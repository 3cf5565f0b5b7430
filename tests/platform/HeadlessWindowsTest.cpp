#include "headless/HeadlessWindows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "FakePlatform.h"
#include "WaitingCases.h"
#include "headless/HeadlessShell.h"
#include "headless/Transcript.h"

namespace trv::test {
namespace {

TEST(HeadlessWindows, WritesOneJsonLinePerWindowAction) {
    TempFolder folder;
    folder.write("W95MBX04.ICO", "icon");
    std::ostringstream out;
    headless::Transcript transcript(out);
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");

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
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");
    EXPECT_THROW(windows.showDialog({"x", "TRV", 16, "W95MBX01.ICO", "/no/W95MBX01.ICO"}), Failure);
    EXPECT_EQ(out.str(), "");
}

// The program folder of a dealer may hold any letter: the icon beside the program is found
// there as well, on Windows too, where a narrow path would be read in the ANSI code page.
TEST(HeadlessWindows, FindsTheIconInAFolderNamedOutsideAscii) {
    TempFolder folder;
    auto files = MakeFileSystem("Parcelon");
    // Letters of the usual ANSI code page, and letters of none.
    for (const std::string name :
         {"RX4 H\xC3\xA4ndler", "\xCE\x94\xCE\xB5 \xE8\xB2\xA9\xE5\xA3\xB2"}) {
        SCOPED_TRACE(name);
        const std::string programFolder = folder.file(name);
        files->createFolder(programFolder);
        const std::string icon = folder.file(name + "/W95MBX04.ICO");
        files->writeFile(icon, "icon");
        std::ostringstream out;
        headless::Transcript transcript(out);
        headless::HeadlessWindows windows(transcript, *files, "Parcelon");
        windows.showDialog({"Done.", "TRV", 64, "W95MBX04.ICO", icon});
        EXPECT_EQ(out.str(),
                  "{\"ui\":\"dialog\",\"style\":64,\"title\":\"TRV\",\"text\":\"Done.\","
                  "\"icon\":\"W95MBX04.ICO\"}\n");
    }
}

TEST(HeadlessWindows, TheTimerTicksUntilAHandlerUnloadsAllWindows) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");
    int ticks = 0;
    windows.openMainWindow();
    windows.setTimer(1, [&] {
        if (++ticks == 3) windows.unloadAllForms();
    });
    EXPECT_EQ(windows.runEventLoop(), 0);
    EXPECT_EQ(ticks, 3);
}

TEST(HeadlessWindows, AWaitEndsOnTheTickAndSleepsWithNothingToWaitFor) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");
    ExpectAWaitEndsOnTheTick(windows);
    ExpectAWaitWithNothingToWaitForSleeps(windows);
}

TEST(HeadlessWindows, AWakeUpFromAnotherThreadEndsAWait) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");
    ExpectAWakeUpFromAnotherThreadEndsAWait(windows);
}

// The transfer window is written at its steps only, so that two runs of the same transfer
// give the same transcript however the line delivered the bytes; its close is written only
// after something of it was; a question is answered Yes.
TEST(HeadlessWindows, WritesTheTransferWindowsStepsAndTheQuestion) {
    std::ostringstream out;
    headless::Transcript transcript(out);
    auto files = MakeFileSystem("Parcelon");
    headless::HeadlessWindows windows(transcript, *files, "Parcelon");

    windows.closeTransfer();  // nothing shown: nothing closed
    windows.showTransfer({"Receiving files from TRV", "", 0, 0, 1000, 5000, false});
    windows.closeTransfer();  // bytes only: nothing was written
    windows.showTransfer({"Sending orders to TRV", "A1.TXT", 1, 2, 0, 300, true});
    windows.showTransfer({"Sending orders to TRV", "A1.TXT", 1, 2, 150, 300, false});
    windows.showTransfer({"Sending orders to TRV", "B\"2.TXT", 2, 2, 150, 300, true});
    windows.closeTransfer();
    EXPECT_TRUE(windows.askYesNo("Stop?", "TRV"));
    windows.showTransfer({"Receiving files from TRV", "P.DAT", 1, 0, 0, 0, true});
    windows.unloadAllForms();

    EXPECT_EQ(out.str(),
              "{\"ui\":\"transfer\",\"title\":\"Sending orders to TRV\",\"file\":1,\"files\":2,"
              "\"name\":\"A1.TXT\"}\n"
              "{\"ui\":\"transfer\",\"title\":\"Sending orders to TRV\",\"file\":2,\"files\":2,"
              "\"name\":\"B\\\"2.TXT\"}\n"
              "{\"ui\":\"transfer-closed\"}\n"
              "{\"ui\":\"question\",\"title\":\"TRV\",\"text\":\"Stop?\",\"answer\":\"yes\"}\n"
              "{\"ui\":\"transfer\",\"title\":\"Receiving files from TRV\",\"file\":1,"
              "\"files\":0,\"name\":\"P.DAT\"}\n"
              "{\"ui\":\"transfer-closed\"}\n"
              "{\"ui\":\"unload-all\"}\n");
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
