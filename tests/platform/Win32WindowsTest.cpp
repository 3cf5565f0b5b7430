// The Win32 windows on a real (virtual) display: layouts, the dialog's parts, the timer,
// message boxes, and ending the program from a tick.

#include <windows.h>
// After windows.h, which it builds on:
#include <commctrl.h>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "IconFile.h"
#include "WaitingCases.h"
#include "platform/Failure.h"
#include "win32/Win32Text.h"
#include "win32/Win32Windows.h"

namespace trv::test {
namespace {

// Reads the caption or text of a window or control and returns it through Narrow, so the tests can
// compare it with UTF-8 literals such as "M\xC3\xBCller".
std::string WindowText(HWND window) {
    // One place more than the reported length, because GetWindowTextW also writes a terminating
    // null and counts it within the size it is given.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    // The call fills the buffer at its full size before resize runs. It returns the characters
    // copied without the null, so the spare place is cut off again, and an empty text ends up
    // empty.
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return win32::Narrow(text);
}

// A client area starts at 0,0, so right and bottom can be read as its width and height, without
// title bar and borders.
RECT ClientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// A child's place in its parent's client area.
RECT ChildRect(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // GetWindowRect answers in screen coordinates. The null source window stands for the screen,
    // and the count 2 has both corners of the rectangle converted as points.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Looks at direct children only and gives the first one of the class, or null when there is none.
// To reach a later child of the same class, FindWindowExW has to be called with the previous one,
// as the transfer test does.
HWND ChildOfClass(HWND parent, const wchar_t* className) {
    return FindWindowExW(parent, nullptr, className, nullptr);
}

// Each test gets a folder and a window set of its own. The windows member outlives the test body,
// so a timer handler that captures a local by reference must no longer run once the body is left.
class Win32WindowsTest : public ::testing::Test {
  protected:
    // The icon has to be on disk before a test shows a dialog, since a request whose icon file is
    // missing makes showDialog fail.
    void SetUp() override { folder.write("W95MBX04.ICO", InformationIconFile()); }

    DialogRequest dialog(const std::string& text, const std::string& title) {
        return {text, title, 64, "W95MBX04.ICO", folder.file("W95MBX04.ICO")};
    }
    // Takes layout units and converts them with the same functions the windows offer, so the
    // expectations don't depend on the display's resolution. Width and height are converted by
    // themselves, not as the difference of two converted edges.
    void expectPlace(HWND child, int left, int top, int width, int height) {
        RECT rect = ChildRect(child);
        EXPECT_EQ(rect.left, windows.pixelsAcross(left));
        EXPECT_EQ(rect.top, windows.pixelsDown(top));
        EXPECT_EQ(rect.right - rect.left, windows.pixelsAcross(width));
        EXPECT_EQ(rect.bottom - rect.top, windows.pixelsDown(height));
    }

    TempFolder folder;
    win32::Win32Windows windows{"Parcelon"};
};

TEST_F(Win32WindowsTest, TheAgentsProgressWindowShowsBarAndStep) {
    windows.showProgress({ProgressLayout::Agent, 0, 5, "Initializing..."});
    HWND progress = windows.progressWindow();
    ASSERT_TRUE(IsWindowVisible(progress));
    HWND bar = ChildOfClass(progress, PROGRESS_CLASSW);
    // The third value of the request is the bar's position: 5 here, 80 in the next step.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(WindowText(progress), "Initializing...");
    EXPECT_EQ(ClientRect(progress).right, windows.pixelsAcross(5190));
    EXPECT_EQ(ClientRect(progress).bottom, windows.pixelsDown(1440));
    expectPlace(bar, 120, 360, 4920, 390);
    EXPECT_EQ(GetWindowLongW(progress, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    EXPECT_EQ(windows.progressWindow(), progress) << "one window through all steps";
    // The bar's handle from the first step is used again, so this also shows that the control was
    // kept and not created anew.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 80);
    EXPECT_EQ(WindowText(progress), "Authenticating credentials.");

    // SendMessageW returns only after the window has handled the message, so the result can be
    // checked at once without running an event loop. No close handler is set, and the agent's
    // window then unloads.
    SendMessageW(progress, WM_CLOSE, 0, 0);  // the dealer closes it
    EXPECT_FALSE(windows.anyWindowLoaded());
    windows.showProgress({ProgressLayout::Agent, 6, 100, "Complete."});
    EXPECT_TRUE(IsWindowVisible(windows.progressWindow())) << "the next step opens it again";
    windows.closeProgress();
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_FALSE(windows.anyWindowLoaded());
}

TEST_F(Win32WindowsTest, TheInstallersProgressWindowRefusesTheUsersClose) {
    windows.showProgress(
        {ProgressLayout::Installer, std::string("first"), 5, "Installing TRV files..."});
    HWND progress = windows.progressWindow();
    expectPlace(ChildOfClass(progress, PROGRESS_CLASSW), 120, 480, 4935, 375);
    // The same message that unloads the agent's window leaves this one standing; unloadAllForms
    // still removes it.
    SendMessageW(progress, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(progress));
    windows.unloadAllForms();
    EXPECT_FALSE(IsWindow(progress));
}

TEST_F(Win32WindowsTest, EachMessageIsADialogOfItsOwnOnTopWithIconTextAndOk) {
    // Long enough to show that the dialog doesn't cut a long text; it is compared whole further
    // down.
    const std::string longText(3000, 'x');
    windows.showDialog(dialog("2 order file(s) received.\r\nM\xC3\xBCller", "TRV"));
    windows.showDialog(dialog(longText, "Second"));
    auto dialogs = windows.dialogWindows();
    ASSERT_EQ(dialogs.size(), 2u);
    // The order of dialogWindows is not relied on: the title tells which dialog is which.
    HWND first = WindowText(dialogs[0]) == "TRV" ? dialogs[0] : dialogs[1];
    HWND second = first == dialogs[0] ? dialogs[1] : dialogs[0];

    for (HWND window : {first, second}) {
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0) << "the title bar's icon";
        EXPECT_EQ(ClientRect(window).right, windows.pixelsAcross(6510));
        HWND image = ChildOfClass(window, L"STATIC");
        EXPECT_NE(SendMessageW(image, STM_GETICON, 0, 0), 0) << "the icon in the window";
        expectPlace(image, 120, 240, 480, 480);
    }
    HWND text = ChildOfClass(first, L"EDIT");
    EXPECT_EQ(WindowText(text), "2 order file(s) received.\r\nM\xC3\xBCller");
    LONG style = GetWindowLongW(text, GWL_STYLE);
    EXPECT_NE(style & ES_READONLY, 0);
    EXPECT_NE(style & ES_MULTILINE, 0);
    // Both scroll bars are required, so the masked style is compared with the full mask; a check
    // for non-zero would pass with one of them.
    EXPECT_EQ(style & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
    expectPlace(text, 720, 240, 5700, 4440);
    EXPECT_EQ(WindowText(ChildOfClass(second, L"EDIT")), longText);

    HWND ok = FindWindowExW(first, nullptr, L"BUTTON", L"OK");
    expectPlace(ok, 3000, 4920, 1095, 375);
    SendMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second)) << "OK closes its own dialog and no other";
    EXPECT_TRUE(windows.anyWindowLoaded());
    windows.unloadAllForms();
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(Win32WindowsTest, ADialogWhoseIconCannotBeLoadedFailsAndShowsNothing) {
    folder.write("W95MBX01.ICO", "not an icon");
    struct Case {
        DialogRequest request;
        std::int32_t number;
    };
    // The three cases are a file that exists but holds no icon (481), a file that was never
    // written (53), and an empty name whose path is the folder itself (53).
    for (const Case& c : {Case{{"x", "TRV", 16, "W95MBX01.ICO", folder.file("W95MBX01.ICO")}, 481},
                          Case{{"x", "TRV", 48, "W95MBX03.ICO", folder.file("W95MBX03.ICO")}, 53},
                          Case{{"x", "TRV", 7, "", folder.path()}, 53}}) {
        try {
            windows.showDialog(c.request);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << "no failure for " << c.request.iconPath;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), c.number) << c.request.iconPath;
        }
    }
    EXPECT_FALSE(windows.anyWindowLoaded());
}

TEST_F(Win32WindowsTest, TheTimerTicksUntilAHandlerUnloadsAllWindows) {
    int ticks = 0;
    windows.openMainWindow();
    EXPECT_FALSE(IsWindowVisible(windows.mainWindow())) << "frmMain is never shown";
    windows.showDialog(dialog("stays until the loop stops", "TRV"));
    windows.setTimer(10, [&] {
        // Unloading from inside the handler must end both the ticking and the loop: the count
        // stays at exactly 3, and the loop returns 0 because no exit code was set.
        if (++ticks == 3) windows.unloadAllForms();
    });
    EXPECT_EQ(windows.runEventLoop(), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(windows.anyWindowLoaded());
}

TEST_F(Win32WindowsTest, TicksRunWhileAMessageBoxIsOpen) {
    int ticks = 0;
    windows.openMainWindow();
    windows.setTimer(10, [&] {
        // The box is found by the system's dialog class and its own title. The message is posted,
        // so the handler returns before the box acts on it. Nothing else closes the box, so
        // without ticks messageBox would not return.
        ++ticks;
        // Dismiss the box as its OK button would.
        if (HWND box = FindWindowW(L"#32770", L"TRV box")) PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    windows.messageBox("Installation complete.", "TRV box", 64);
    EXPECT_GE(ticks, 1);
    // The handler refers to the local counter, so the timer stops before the counter goes out of
    // scope.
    windows.stopTimer();
}

TEST_F(Win32WindowsTest, AWaitEndsOnTheTickAndSleepsWithNothingToWaitFor) {
    ExpectAWaitEndsOnTheTick(windows);
    ExpectAWaitWithNothingToWaitForSleeps(windows);
    ExpectAWakeUpFromAnotherThreadEndsAWait(windows);
    windows.unloadAllForms();
}

TEST_F(Win32WindowsTest, TheTransferWindowShowsTheFileAtHandAndTheBytesOfTheirTotal) {
    windows.showTransfer({"Sending orders to TRV", "A1.TXT", 2, 5, 12'800, 40'960, true});
    HWND transfer = windows.transferWindow();
    ASSERT_TRUE(IsWindowVisible(transfer));
    EXPECT_EQ(WindowText(transfer), "Sending orders to TRV");
    EXPECT_EQ(ClientRect(transfer).right, windows.pixelsAcross(5190));
    EXPECT_EQ(ClientRect(transfer).bottom, windows.pixelsDown(1500));
    HWND bar = ChildOfClass(transfer, PROGRESS_CLASSW);
    expectPlace(bar, 120, 480, 4920, 390);
    // 12,800 of 40,960 bytes are 31.25 percent, shown as 31. The line below divides by 1024 and
    // gives 12.5 KB of 40.0 KB.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 31);
    HWND fileLine = ChildOfClass(transfer, L"STATIC");
    EXPECT_EQ(WindowText(fileLine), "File 2 of 5: A1.TXT");
    // The search continues after the file line, which gives the second STATIC child, the one with
    // the byte counts.
    EXPECT_EQ(WindowText(FindWindowExW(transfer, fileLine, L"STATIC", nullptr)),
              "12.5 KB of 40.0 KB");

    windows.showTransfer({"Receiving files from TRV", "", 0, 0, 7'864'320, 15'728'640, false});
    EXPECT_EQ(windows.transferWindow(), transfer) << "one window for the whole transfer";
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
    EXPECT_TRUE(windows.anyWindowLoaded());
    windows.closeTransfer();
    EXPECT_FALSE(IsWindow(transfer));
    EXPECT_FALSE(windows.anyWindowLoaded());
}

// With a handler for the close by the user, the progress and the transfer window stay and the
// handler decides; ending the program from it closes both.
TEST_F(Win32WindowsTest, ACloseByTheUserRunsTheProgramsHandlerAndTheWindowStays) {
    int asked = 0;
    windows.onCloseByUser([&] {
        ++asked;
        // The first close only counts, which shows that the handler replaces the default
        // unloading. The second ends the program with code 3 while the window is still handling
        // WM_CLOSE.
        if (asked == 2) windows.endProgram(3);
    });
    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    // The byte total is 0 here, so there is no share to work out, and the window must open all the
    // same.
    windows.showTransfer({"Receiving files from TRV", "P.DAT", 1, 0, 0, 0, true});
    HWND progress = windows.progressWindow();
    HWND transfer = windows.transferWindow();
    SendMessageW(progress, WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindowVisible(progress));
    SendMessageW(transfer, WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_FALSE(IsWindow(transfer));
    // The end set in the handler doesn't surface from SendMessageW but at the next processEvents,
    // as an exception. runEventLoop reports the same end as its return value.
    EXPECT_THROW(windows.processEvents(), ProgramEnd);
    EXPECT_EQ(windows.runEventLoop(), 3);
}

TEST_F(Win32WindowsTest, EndingTheProgramFromATickClosesEverythingAndEndsTheWait) {
    windows.openMainWindow();
    windows.showProgress({ProgressLayout::Agent, 0, 5, "Initializing..."});
    windows.setTimer(10, [&] { throw ProgramEnd{3}; });  // a handler that reported and ended
    try {
        // No handler dismisses this box. The exception thrown in the tick has to close it and come
        // out of messageBox with its exit code intact.
        windows.messageBox("waiting", "TRV", 16);
        FAIL() << "the message box returned normally";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 3);
    }
    EXPECT_FALSE(windows.anyWindowLoaded());
    EXPECT_EQ(windows.runEventLoop(), 3);
}

TEST_F(Win32WindowsTest, AFailureInATickReachesTheCodeThatProcessedTheEvent) {
    windows.openMainWindow();
    windows.setTimer(10, [&] {
        // Stopped before the throw, so that no second tick fails while the test cleans up.
        windows.stopTimer();
        throw Failure(5, "Parcelon", "tick failed");
    });
    // Unlike ProgramEnd, which runEventLoop turns into an exit code, a Failure leaves the loop as
    // an exception, and the windows are unloaded explicitly afterwards.
    EXPECT_THROW(windows.runEventLoop(), Failure);
    windows.unloadAllForms();
}

}  // namespace
}  // namespace trv::test
