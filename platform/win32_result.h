// Win32 errors as COM results: the one conversion the code uses.
#pragma once

#include "platform/win32.h"

// 0x80070000 | (code & 0xFFFF) for an error; 0 stays S_OK, and a code that
// already is a failure HRESULT stays as it is (HRESULT_FROM_WIN32).
inline HRESULT HResultFromWin32(DWORD code) { return HRESULT_FROM_WIN32(code); }

// The calling thread's last error as an HRESULT.
inline HRESULT LastErrorAsResult() { return HResultFromWin32(GetLastError()); }
