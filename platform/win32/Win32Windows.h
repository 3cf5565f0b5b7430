#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/WindowToolkit.h"

struct HWND__;
struct HICON__;
struct HFONT__;

namespace trv::win32 {

using WindowHandle = HWND__*;

// The window toolkit on user32 and comctl32: frmProgress with a common-controls bar,
// the standard message box, frmDialog (read-only text, icon, OK; topmost), and the hidden
// frmMain that carries the timer. Sizes are given in twips and turned into pixels at the
// screen's resolution. One thread; events are dispatched only inside the calls that
// process them (and inside an open message box).
class Win32Windows final : public WindowToolkit {
  public:
    explicit Win32Windows(std::string failureSource);
    ~Win32Windows() override;
    Win32Windows(const Win32Windows&) = delete;
    Win32Windows& operator=(const Win32Windows&) = delete;

    void showProgress(const ProgressView& view) override;
    void closeProgress() override;
    void showTransfer(const TransferView& view) override;
    void closeTransfer() override;
    void showDialog(const DialogRequest& request) override;
    void openMainWindow() override;
    void setTimer(int intervalMilliseconds, std::function<void()> onTick) override;
    void stopTimer() override;
    void unloadAllForms() override;
    bool anyWindowLoaded() const override;
    int runEventLoop() override;
    void setMousePointer(MousePointer pointer) override;
    // A program without a console of its own: the text reaches a standard error stream
    // that the starting program handed over, and is lost otherwise.
    void writeToStandardError(const std::string& text) override;
    // Posts a message to the program's thread, which any thread may do.
    void wakeUp() override;

    // The windows as they stand, for tests and screenshots.
    WindowHandle progressWindow() const { return progress_; }
    WindowHandle transferWindow() const { return transfer_; }
    WindowHandle mainWindow() const { return main_; }
    std::vector<WindowHandle> dialogWindows() const;

    // Pixels for twips at the screen's resolution, across and down.
    int pixelsAcross(int twips) const;
    int pixelsDown(int twips) const;

    // One message to one of the program's windows (called by their window procedure).
    std::intptr_t handleMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam);

  protected:
    void doMessageBox(const std::string& text, const std::string& title, int style) override;
    bool doAskYesNo(const std::string& text, const std::string& title) override;
    void doProcessEvents() override;
    void doWaitForEvents(std::chrono::milliseconds limit) override;
    void doEndProgram() override;

  private:
    enum class Form { Progress, Dialog, Main, Transfer };
    struct FormState {
        Form form;
        ProgressLayout layout = ProgressLayout::Agent;
        std::vector<HICON__*> icons;  // destroyed with the window
    };

    WindowHandle createForm(Form form, int clientWidthTwips, int clientHeightTwips,
                            const std::string& title);
    WindowHandle addChild(WindowHandle parent, const wchar_t* className, const std::wstring& text,
                          unsigned long style, int left, int top, int width, int height, int id);
    void createProgress(ProgressLayout layout);
    void createTransfer();
    // A close from the title bar of the progress or the transfer window.
    void closeByUser(WindowHandle window);
    void applyTimer();
    void runTick();
    void forgetWindow(WindowHandle window);
    void destroyAll();
    void dispatchPending();
    void rethrowPending();

    std::string source_;
    int dpiX_ = 96;
    int dpiY_ = 96;
    HFONT__* font_ = nullptr;
    std::map<WindowHandle, FormState> forms_;
    WindowHandle progress_ = nullptr;
    WindowHandle progressBar_ = nullptr;
    WindowHandle main_ = nullptr;
    WindowHandle transfer_ = nullptr;
    WindowHandle transferFile_ = nullptr;
    WindowHandle transferBar_ = nullptr;
    WindowHandle transferBytes_ = nullptr;
    unsigned long threadId_ = 0;  // the program's thread, the windows' own

    int timerInterval_ = 0;
    bool timerEnabled_ = false;
    bool ticking_ = false;
    bool closeHandlerRunning_ = false;
    std::function<void()> onTick_;
    // A failure thrown by an event handler, passed on by the call that processed the event.
    std::exception_ptr pending_;
};

}  // namespace trv::win32
