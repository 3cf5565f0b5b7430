#pragma once

// The progress-bar control "zorActiveX.zorPB" as the Windows DLL "zorActiveX.ocx" serves it:
// an in-process COM class (apartment-threaded) whose objects put one bar, a window of the
// class "zorActiveX.zorPB", on a form, and set and read its value.

#include <windows.h>
// After windows.h, which it builds on:
#include <objbase.h>

namespace zor {

// {2105750D-5484-458C-A507-295C57C0369B}
inline constexpr CLSID kClassId{
    0x2105750d, 0x5484, 0x458c, {0xa5, 0x07, 0x29, 0x5c, 0x57, 0xc0, 0x36, 0x9b}};
inline constexpr const wchar_t* kClassIdText = L"{2105750D-5484-458C-A507-295C57C0369B}";
inline constexpr const wchar_t* kProgId = L"zorActiveX.zorPB";
// The window class of the bar: the common-controls progress bar, with the control's range
// and value rule.
inline constexpr const wchar_t* kWindowClass = L"zorActiveX.zorPB";

// {C0C10EF0-3715-475B-A4A2-FD1C0F28676D}
inline constexpr IID kBarInterfaceId{
    0xc0c10ef0, 0x3715, 0x475b, {0xa4, 0xa2, 0xfd, 0x1c, 0x0f, 0x28, 0x67, 0x6d}};

// One bar. Positions and sizes are in pixels of the parent's client area.
struct IZorPB : public IUnknown {
    // Puts the bar on `parent` (once per object); E_UNEXPECTED when it already has one.
    virtual HRESULT STDMETHODCALLTYPE CreateBar(HWND parent, int left, int top, int width,
                                                int height, int childId) = 0;
    // The bar's window, null before CreateBar.
    virtual HRESULT STDMETHODCALLTYPE get_hWnd(HWND* window) = 0;
    // The value, 0 to 100; a value outside is kept within (E_UNEXPECTED without a bar).
    virtual HRESULT STDMETHODCALLTYPE get_Value(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(short value) = 0;
};

}  // namespace zor
