// Shows the Win32 progress window, a transfer window and a message dialog, prints "shown"
// once all are on the screen, and keeps them there until the file named by the first
// argument exists (or a minute has passed). scripts/windows-tests.sh takes its screenshot in
// between. The dialog's icon is the one the build drew for the agent, read from the folder
// the second argument names, so the picture shows what a dealer sees.

#include <windows.h>

#include <chrono>
#include <iostream>

#include "win32/Win32Windows.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: window_showcase <stop file> <icon folder>\n";
        return 2;
    }
    const std::string stopFile = argv[1];
    const std::string iconPath = std::string(argv[2]) + "\\W95MBX04.ICO";
    if (GetFileAttributesA(iconPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::cerr << "window_showcase: no icon " << iconPath << "\n";
        return 1;
    }

    trv::win32::Win32Windows windows("Parcelon");
    windows.showProgress({trv::ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    windows.showTransfer({"Sending orders to TRV", "A2.TXT", 2, 2, 9'400, 14'800, true});
    windows.showDialog(
        {"2 order file(s) received.\r\n\r\nOrders A1.TXT and A2.TXT were sent "
         "to the TRV server.",
         "TRV", 64, "W95MBX04.ICO", iconPath});
    // The progress window and the dialog open centred; the progress window moves up so that
    // the dialog on top leaves it in sight. The transfer window stands below the dialog.
    SetWindowPos(windows.progressWindow(), nullptr, 40, 40, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int pass = 0; pass < 7; ++pass) windows.processEvents();
    std::cout << "shown" << std::endl;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (GetFileAttributesA(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES &&
           std::chrono::steady_clock::now() < deadline) {
        windows.waitForEvents(std::chrono::milliseconds(100));
    }
    windows.unloadAllForms();
    return 0;
}
