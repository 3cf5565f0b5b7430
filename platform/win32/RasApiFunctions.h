#pragma once

#include <windows.h>
// After windows.h, which it builds on:
#include <ras.h>

namespace trv::win32 {

// The entry points of rasapi32 the dial-up service calls. The defaults are the system's
// own; a test puts stand-ins of the same signatures in their place to see exactly what
// reaches the system and what comes back from it.
struct RasApiFunctions {
    decltype(&::RasDialA) dial = &::RasDialA;
    decltype(&::RasHangUpA) hangUp = &::RasHangUpA;
    decltype(&::RasGetConnectStatusA) getConnectStatus = &::RasGetConnectStatusA;
    decltype(&::RasGetEntryDialParamsA) getEntryDialParams = &::RasGetEntryDialParamsA;
    decltype(&::RasEnumEntriesA) enumEntries = &::RasEnumEntriesA;
    decltype(&::RasGetEntryPropertiesA) getEntryProperties = &::RasGetEntryPropertiesA;
    decltype(&::RasSetEntryPropertiesA) setEntryProperties = &::RasSetEntryPropertiesA;
    decltype(&::RasGetErrorStringA) getErrorString = &::RasGetErrorStringA;
};

}  // namespace trv::win32
