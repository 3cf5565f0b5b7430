#pragma once

#include <windows.h>

#include <string>

namespace zor {

// Where the class is registered: machine-wide (HKEY_LOCAL_MACHINE\Software\Classes) when
// the registering process runs elevated, as an installer run by an administrator does, so
// that every user of the machine finds the control; otherwise for the current user
// (HKEY_CURRENT_USER\Software\Classes), which needs no administrator rights. COM looks in
// both, the user's first.
HKEY RegistrationRoot();

// Writes the class: the ProgID "zorActiveX.zorPB" naming the CLSID, and the CLSID's
// in-process server `modulePath` (apartment-threaded). Nothing is left half written: on a
// failure what was written is removed again. S_OK or SELFREG_E_CLASS.
HRESULT RegisterBarClassKeys(const std::wstring& modulePath);
// Removes the class's keys from the same place; S_OK also when they were not there.
HRESULT RemoveBarClassKeys();

}  // namespace zor
