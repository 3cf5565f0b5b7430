#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace trv::win32 {

// The failure number of a WinHTTP code: WinHTTP's codes share their numbers with the older
// Internet API, and a failure carries them as the HRESULT the programs have always reported
// for them (shared/InternetCodes.h); running out of memory is "Out of memory" (7).
std::int32_t FailureNumber(DWORD code);

// WinHTTP's own message table, with a text of ours for the common codes where the system
// has none.
std::string ErrorText(DWORD code);

// Some WinHTTP versions hand a socket's own code through; the WinHTTP code of the same
// failure.
DWORD WinHttpCode(DWORD code);

// WinHTTP answers a failed certificate check with one code for them all and tells what
// failed through the secure-failure status; the code of the check that failed, from those
// status flags. Where several failed, the authority comes first, then the dates, then the
// name, as the Linux build sees them. Any other code stays as it is.
DWORD SecureFailureCode(DWORD code, DWORD statusFlags);

}  // namespace trv::win32
