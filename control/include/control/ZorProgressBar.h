#pragma once

// The progress-bar control "zorActiveX.zorPB", as the module "zorActiveX.ocx" exports it:
// a horizontal bar whose value is a 16-bit percentage (ZorPBModel.h). The module also
// registers itself, so that a program can find it by its class name: on Linux in the
// record of posix/ControlRegistry.h, on Windows as a COM class (win32/ZorPBInterface.h).

#include <cstdint>

#ifdef _WIN32
// The DLL's exports are listed in win32/zorActiveX.def.
#define ZOR_EXPORT
#else
// The module shows these names and nothing else.
#define ZOR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

struct ZorPBClassInfo {
    const char* className;  // "zorActiveX.zorPB"
    std::int16_t minimum;   // 0
    std::int16_t maximum;   // 100
};

// What the control is.
ZOR_EXPORT const ZorPBClassInfo* zorPB_ClassInfo();
// The value the bar holds after `requested` was set: kept within minimum and maximum.
ZOR_EXPORT std::int16_t zorPB_Value(std::int16_t requested);
// How many of `width` pixels the bar fills at `value`.
ZOR_EXPORT int zorPB_FilledWidth(std::int16_t value, int width);

#ifndef _WIN32
// Registration entry points, as the registration tool calls them: 0 on success. (On
// Windows they are the system's own, declared in olectl.h.)
ZOR_EXPORT int DllRegisterServer();
ZOR_EXPORT int DllUnregisterServer();
#endif
}
