#pragma once

#include <windows.h>

namespace zor {

// The window class "zorActiveX.zorPB": a superclass of the common-controls progress bar
// whose range is the control's and whose PBM_SETPOS keeps the value within it. Registered
// as a global class of this module on first use, so any code of the process can create it
// by name. False when the system refuses.
bool RegisterBarClass(HINSTANCE module);
// Removes the class when the module is unloaded (no bar is left then).
void UnregisterBarClass(HINSTANCE module);

// Bars alive: the module must stay loaded while one of them exists.
long LiveBars();

}  // namespace zor
