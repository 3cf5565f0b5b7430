#include "BarWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

#include "ZorPBInterface.h"
#include "control/ZorPBModel.h"

namespace zor {
namespace {

WNDPROC progressProcedure = nullptr;
bool registered = false;
long liveBars = 0;

LRESULT CALLBACK BarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            InterlockedIncrement(&liveBars);
            break;
        case WM_CREATE: {
            LRESULT created = CallWindowProcW(progressProcedure, window, message, wParam, lParam);
            if (created != -1) {
                CallWindowProcW(progressProcedure, window, PBM_SETRANGE32, kMinimum, kMaximum);
            }
            return created;
        }
        case PBM_SETPOS: {
            // The value is a 16-bit number: one that does not fit is out of range anyway.
            const auto requested = static_cast<std::int16_t>(
                std::clamp<long long>(static_cast<int>(wParam), INT16_MIN, INT16_MAX));
            return CallWindowProcW(progressProcedure, window, message,
                                   static_cast<WPARAM>(BarValue(requested)), lParam);
        }
        case PBM_SETRANGE:
        case PBM_SETRANGE32:
            return 0;  // the range is the control's own
        case WM_NCDESTROY: {
            LRESULT result = CallWindowProcW(progressProcedure, window, message, wParam, lParam);
            InterlockedDecrement(&liveBars);
            return result;
        }
        default:
            break;
    }
    return CallWindowProcW(progressProcedure, window, message, wParam, lParam);
}

}  // namespace

bool RegisterBarClass(HINSTANCE module) {
    if (registered) return true;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&controls)) return false;
    WNDCLASSEXW progress{};
    progress.cbSize = sizeof progress;
    if (!GetClassInfoExW(nullptr, PROGRESS_CLASSW, &progress)) return false;
    progressProcedure = progress.lpfnWndProc;

    WNDCLASSEXW bar = progress;
    // Application-global: any module of the process that loaded the DLL may create a bar.
    bar.style = progress.style | CS_GLOBALCLASS;
    bar.lpfnWndProc = BarProcedure;
    bar.hInstance = module;
    bar.lpszClassName = kWindowClass;
    bar.lpszMenuName = nullptr;
    registered = RegisterClassExW(&bar) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

void UnregisterBarClass(HINSTANCE module) {
    if (registered && liveBars == 0) {
        UnregisterClassW(kWindowClass, module);
        registered = false;
    }
}

long LiveBars() {
    return liveBars;
}

}  // namespace zor
