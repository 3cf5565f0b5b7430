#include "Win32Windows.h"

#include <windows.h>
// After windows.h, which it builds on:
#include <commctrl.h>

#include <algorithm>
#include <iostream>
#include <iterator>

#include "Win32Text.h"
#include "platform/Failure.h"
#include "shared/TransferText.h"

namespace trv::win32 {
namespace {

constexpr UINT_PTR kAckTimer = 1;
// Child ids; the OK button has IDOK so that Enter presses it. No other child may use IDOK
// or IDCANCEL: its notifications would read as a click.
constexpr int kProgressBarId = 100;
constexpr int kMessageTextId = 101;
constexpr int kIconImageId = 102;
constexpr int kTransferFileId = 103;
constexpr int kTransferBarId = 104;
constexpr int kTransferBytesId = 105;
constexpr int kTwipsPerInch = 1440;

const wchar_t* ClassName(int form) {
    static const wchar_t* names[] = {L"frmProgress", L"frmDialog", L"frmMain", L"frmTransfer"};
    return names[form];
}

// A window of the program: caption and system menu, no minimise or maximise button.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// Windows' own multi-line edit needs CR LF; a lone LF would show as nothing.
std::wstring WithCrLf(const std::string& text) {
    std::wstring wide = Widen(text);
    std::wstring out;
    out.reserve(wide.size() + wide.size() / 16);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out += L'\r';
        out += wide[i];
    }
    return out;
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* toolkit = reinterpret_cast<Win32Windows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!toolkit) return DefWindowProcW(window, message, wParam, lParam);
    return toolkit->handleMessage(window, message, wParam, lParam);
}

void RegisterClasses() {
    static bool registered = false;
    if (registered) return;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    for (int form = 0; form < 4; ++form) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = ClassName(form);
        RegisterClassExW(&windowClass);
    }
    registered = true;
}

HICON LoadIconFile(const std::wstring& path, int width, int height) {
    return static_cast<HICON>(
        LoadImageW(nullptr, path.c_str(), IMAGE_ICON, width, height, LR_LOADFROMFILE));
}

// Asks every standard message box of this thread to close, as its OK button would (or the
// No button of a question).
BOOL CALLBACK CloseMessageBox(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring_view(name) == L"#32770") {
        PostMessageW(window, WM_COMMAND, GetDlgItem(window, IDNO) ? IDNO : IDOK, 0);
    }
    return TRUE;
}

}  // namespace

Win32Windows::Win32Windows(std::string failureSource)
    : source_(std::move(failureSource)), threadId_(GetCurrentThreadId()) {
    RegisterClasses();
    if (HDC screen = GetDC(nullptr)) {
        dpiX_ = GetDeviceCaps(screen, LOGPIXELSX);
        dpiY_ = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
}

Win32Windows::~Win32Windows() {
    // The windows go first: their controls use the font, and each form holds a pointer to this
    // object.
    destroyAll();
    if (font_) DeleteObject(font_);
}

int Win32Windows::pixelsAcross(int twips) const {
    // At 96 dots per inch 480 twips become 480 * 96 / 1440 = 32 pixels. MulDiv rounds to the
    // nearest pixel and does not overflow in between.
    return MulDiv(twips, dpiX_, kTwipsPerInch);
}

int Win32Windows::pixelsDown(int twips) const {
    return MulDiv(twips, dpiY_, kTwipsPerInch);
}

std::vector<WindowHandle> Win32Windows::dialogWindows() const {
    std::vector<WindowHandle> dialogs;
    for (const auto& [window, state] : forms_) {
        if (state.form == Form::Dialog) dialogs.push_back(window);
    }
    return dialogs;
}

bool Win32Windows::anyWindowLoaded() const {
    return !forms_.empty();
}

WindowHandle Win32Windows::createForm(Form form, int clientWidthTwips, int clientHeightTwips,
                                      const std::string& title) {
    RECT frame{0, 0, pixelsAcross(clientWidthTwips), pixelsDown(clientHeightTwips)};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int left = work.left + (work.right - work.left - width) / 2;
    int top = work.top + (work.bottom - work.top - height) / 2;
    HWND window = CreateWindowExW(0, ClassName(static_cast<int>(form)), Widen(title).c_str(),
                                  kFormStyle, left, top, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (!window) {
        throw Failure(error::kInvalidProcedureCall, source_,
                      "The window cannot be created (no desktop to show it on)");
    }
    forms_[window] = FormState{form, ProgressLayout::Agent, {}};
    return window;
}

WindowHandle Win32Windows::addChild(WindowHandle parent, const wchar_t* childClass,
                                    const std::wstring& text, unsigned long style, int left,
                                    int top, int width, int height, int id) {
    // For a child window the menu parameter carries its id, which comes back in WM_COMMAND.
    HWND child = CreateWindowExW(
        0, childClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, pixelsAcross(left),
        pixelsDown(top), pixelsAcross(width), pixelsDown(height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (child && font_) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

void Win32Windows::createProgress(ProgressLayout layout) {
    const bool installer = layout == ProgressLayout::Installer;
    progress_ = createForm(Form::Progress, 5190, 1440, installer ? "TRV Setup in process..." : "");
    forms_[progress_].layout = layout;
    // zorPB1: the installer's bar lies lower and is a little wider and thinner.
    progressBar_ = installer ? addChild(progress_, PROGRESS_CLASSW, L"", PBS_SMOOTH, 120, 480, 4935,
                                        375, kProgressBarId)
                             : addChild(progress_, PROGRESS_CLASSW, L"", PBS_SMOOTH, 120, 360, 4920,
                                        390, kProgressBarId);
    SendMessageW(progressBar_, PBM_SETRANGE32, 0, 100);
}

void Win32Windows::showProgress(const ProgressView& view) {
    // The view's layout counts only when the window is made; later calls change just the position
    // and the title until the window is closed.
    if (!progress_) createProgress(view.layout);
    SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(view.value), 0);
    SetWindowTextW(progress_, Widen(view.title).c_str());
    ShowWindow(progress_, SW_SHOW);
    UpdateWindow(progress_);
}

void Win32Windows::closeProgress() {
    // DestroyWindow sends WM_NCDESTROY before it returns, so forgetWindow has already cleared
    // progress_ and progressBar_ by then. It sends no WM_CLOSE, so the installer layout's refusal
    // does not apply.
    if (progress_) DestroyWindow(progress_);
}

void Win32Windows::createTransfer() {
    transfer_ = createForm(Form::Transfer, 5190, 1500, "");
    // Below where a message dialog stands (centred, 5340 twips high, and room for its frame
    // and this window's title bar), so that a result shown while the next transfer runs is
    // not hidden by it; at the bottom where that is too low.
    RECT frame{};
    GetWindowRect(transfer_, &frame);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int height = frame.bottom - frame.top;
    const int below = work.top + (work.bottom - work.top + pixelsDown(5340)) / 2 + pixelsDown(600);
    const int top = std::min(below, static_cast<int>(work.bottom) - height - pixelsDown(240));
    SetWindowPos(transfer_, nullptr, frame.left, std::max(top, static_cast<int>(work.top)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    transferFile_ = addChild(transfer_, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 120, 120,
                             4920, 300, kTransferFileId);
    transferBar_ =
        addChild(transfer_, PROGRESS_CLASSW, L"", PBS_SMOOTH, 120, 480, 4920, 390, kTransferBarId);
    SendMessageW(transferBar_, PBM_SETRANGE32, 0, 100);
    transferBytes_ = addChild(transfer_, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 120, 990,
                              4920, 300, kTransferBytesId);
}

void Win32Windows::showTransfer(const TransferView& view) {
    if (!transfer_) createTransfer();
    SetWindowTextW(transfer_, Widen(view.title).c_str());
    SetWindowTextW(transferFile_, Widen(TransferFileLine(view)).c_str());
    SendMessageW(transferBar_, PBM_SETPOS, static_cast<WPARAM>(TransferPercent(view)), 0);
    SetWindowTextW(transferBytes_, Widen(TransferBytesLine(view)).c_str());
    ShowWindow(transfer_, SW_SHOWNOACTIVATE);
    UpdateWindow(transfer_);
}

void Win32Windows::closeTransfer() {
    if (transfer_) DestroyWindow(transfer_);
}

void Win32Windows::closeByUser(WindowHandle window) {
    // The handler's copy: it may set another while it runs.
    const std::function<void()> handler = closeByUserHandler();
    if (!handler) {
        DestroyWindow(window);  // the next step opens it again
        return;
    }
    // A second close while the handler still runs (its question open) asks nothing more.
    if (endRequested() || closeHandlerRunning_) return;
    closeHandlerRunning_ = true;
    try {
        handler();
    } catch (const ProgramEnd& end) {
        endProgram(end.exitCode);
    } catch (...) {
        if (!pending_) pending_ = std::current_exception();
    }
    closeHandlerRunning_ = false;
}

void Win32Windows::showDialog(const DialogRequest& request) {
    // The icons are loaded before the window is made: a dialog whose icon cannot be loaded
    // shows nothing at all.
    const std::wstring iconPath = Widen(request.iconPath);
    if (request.iconFile.empty() ||
        GetFileAttributesW(iconPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw Failure(error::kFileNotFound, source_, "File not found: " + request.iconPath);
    }
    HICON small =
        LoadIconFile(iconPath, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    HICON large = LoadIconFile(iconPath, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    HICON image = LoadIconFile(iconPath, pixelsAcross(480), pixelsDown(480));
    if (!small || !large || !image) {
        for (HICON icon : {small, large, image}) {
            if (icon) DestroyIcon(icon);
        }
        throw Failure(error::kInvalidPicture, source_, "Invalid picture: " + request.iconPath);
    }

    HWND dialog = createForm(Form::Dialog, 6510, 5340, request.title);
    forms_[dialog].icons = {small, large, image};
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));

    addChild(dialog, L"EDIT", WithCrLf(request.text),
             WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                 ES_AUTOHSCROLL,
             720, 240, 5700, 4440, kMessageTextId);  // txtMessage
    HWND iconImage = addChild(dialog, L"STATIC", L"", SS_ICON | SS_REALSIZEIMAGE, 120, 240, 480,
                              480, kIconImageId);  // imgIcon
    SendMessageW(iconImage, STM_SETICON, reinterpret_cast<WPARAM>(image), 0);
    HWND ok = addChild(dialog, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 3000, 4920, 1095,
                       375, IDOK);  // cmdOK

    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(ok);
}

void Win32Windows::openMainWindow() {
    if (main_) return;
    // frmMain is never shown: it only carries the timer and keeps the program alive.
    main_ = createForm(Form::Main, 1440, 1440, "");
    // A timer set before this window existed was only recorded; it starts now.
    applyTimer();
}

void Win32Windows::setTimer(int intervalMilliseconds, std::function<void()> onTick) {
    timerInterval_ = intervalMilliseconds;
    onTick_ = std::move(onTick);
    // An interval of zero or less turns the timer off, although the handler is still stored.
    timerEnabled_ = intervalMilliseconds > 0;
    applyTimer();
}

void Win32Windows::stopTimer() {
    timerEnabled_ = false;
    applyTimer();
}

void Win32Windows::applyTimer() {
    if (!main_) return;
    if (timerEnabled_) {
        // Setting the same timer id on the same window replaces the running timer and starts its
        // interval anew.
        SetTimer(main_, kAckTimer, static_cast<UINT>(timerInterval_), nullptr);
    } else {
        // Killing a timer does not take back a WM_TIMER already queued, which is why runTick
        // checks timerEnabled_ as well.
        KillTimer(main_, kAckTimer);
    }
}

void Win32Windows::runTick() {
    // A tick that falls due while the previous one still runs (inside its own event
    // processing) is skipped; the next one comes an interval later.
    if (ticking_ || !timerEnabled_ || endRequested()) return;
    ticking_ = true;
    auto handler = onTick_;  // the handler may replace the timer while it runs
    try {
        if (handler) handler();
    } catch (const ProgramEnd& end) {
        endProgram(end.exitCode);
    } catch (...) {
        // The first failure is kept until it is raised; later ones are dropped.
        if (!pending_) pending_ = std::current_exception();
    }
    ticking_ = false;
}

std::intptr_t Win32Windows::handleMessage(WindowHandle window, unsigned message,
                                          std::uintptr_t wParam, std::intptr_t lParam) {
    auto found = forms_.find(window);
    const Form form = found != forms_.end() ? found->second.form : Form::Main;
    switch (message) {
        case WM_TIMER:
            if (window == main_ && wParam == kAckTimer) runTick();
            return 0;
        case WM_COMMAND:
            if (form == Form::Dialog && HIWORD(wParam) == BN_CLICKED &&
                (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                DestroyWindow(window);  // cmdOK closes its own window and no other
            }
            return 0;
        case WM_CLOSE:
            // The installer's progress window refuses to be closed by the user; a close by
            // the program destroys it without asking.
            if (form == Form::Progress && found != forms_.end() &&
                found->second.layout == ProgressLayout::Installer) {
                return 0;
            }
            if (form == Form::Progress || form == Form::Transfer) {
                closeByUser(window);
                return 0;
            }
            DestroyWindow(window);
            return 0;
        case WM_NCDESTROY:
            forgetWindow(window);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Windows::forgetWindow(WindowHandle window) {
    auto found = forms_.find(window);
    if (found == forms_.end()) return;
    for (HICON icon : found->second.icons) DestroyIcon(icon);
    forms_.erase(found);
    if (window == progress_) {
        progress_ = nullptr;
        progressBar_ = nullptr;
    }
    if (window == main_) main_ = nullptr;
    if (window == transfer_) {
        transfer_ = nullptr;
        transferFile_ = nullptr;
        transferBar_ = nullptr;
        transferBytes_ = nullptr;
    }
}

void Win32Windows::destroyAll() {
    // The handles are copied first because each DestroyWindow leads back to forgetWindow, which
    // erases from forms_ and would upset a loop over the map itself.
    std::vector<WindowHandle> windows;
    std::transform(forms_.begin(), forms_.end(), std::back_inserter(windows),
                   [](const auto& entry) { return entry.first; });
    if (main_) KillTimer(main_, kAckTimer);
    for (WindowHandle window : windows) DestroyWindow(window);
}

void Win32Windows::unloadAllForms() {
    // Besides silencing ticks still in the queue, this keeps a later openMainWindow from starting
    // the old timer again.
    timerEnabled_ = false;
    destroyAll();
}

void Win32Windows::doEndProgram() {
    timerEnabled_ = false;
    destroyAll();
    EnumThreadWindows(GetCurrentThreadId(), CloseMessageBox, 0);
}

void Win32Windows::doMessageBox(const std::string& text, const std::string& title, int style) {
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(title).c_str(),
                MB_OK | MB_SETFOREGROUND | static_cast<UINT>(style));
    // The box runs its own message loop, in which timer ticks still reach runTick. A failure
    // stored meanwhile is raised once the box is closed.
    rethrowPending();
}

bool Win32Windows::doAskYesNo(const std::string& text, const std::string& title) {
    const int answer = MessageBoxW(nullptr, Widen(text).c_str(), Widen(title).c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    rethrowPending();
    return answer == IDYES;
}

void Win32Windows::wakeUp() {
    PostThreadMessageW(threadId_, WM_NULL, 0, 0);
}

void Win32Windows::dispatchPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is dropped, since runEventLoop ends by the open windows and the requested end,
        // not by this message.
        if (message.message == WM_QUIT) continue;
        // Tab and Enter in a message dialog act as in any dialog.
        HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        auto found = root ? forms_.find(root) : forms_.end();
        if (found != forms_.end() && found->second.form == Form::Dialog &&
            IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Windows::rethrowPending() {
    if (!pending_) return;
    std::exception_ptr failure = pending_;
    // Cleared before throwing, so that the same failure is not raised a second time.
    pending_ = nullptr;
    std::rethrow_exception(failure);
}

void Win32Windows::doProcessEvents() {
    dispatchPending();
    rethrowPending();
}

void Win32Windows::doWaitForEvents(std::chrono::milliseconds limit) {
    // A negative limit becomes 0, which only polls. The upper bound stays one below INFINITE,
    // which would wait without end.
    auto milliseconds = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    doProcessEvents();
}

int Win32Windows::runEventLoop() {
    while (anyWindowLoaded() && !endRequested()) {
        // The flag makes the wait return also for input that was seen earlier but is still in the
        // queue; without it such input would wait for the next new message.
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        doProcessEvents();
    }
    // Without a requested end the loop stopped because the last window closed, and the exit code
    // is 0.
    return endRequested().value_or(0);
}

void Win32Windows::writeToStandardError(const std::string& text) {
    std::cerr << text << std::flush;
}

void Win32Windows::setMousePointer(MousePointer pointer) {
    // The cursor is the program's, for as long as it holds on to the thread.
    SetCursor(LoadCursorW(nullptr, pointer == MousePointer::Hourglass ? IDC_WAIT : IDC_ARROW));
}

}  // namespace trv::win32
