// Win32 errors as COM results: the one conversion the code uses, and its
// inverse for the code inside such a result.
#pragma once

#include "platform/win32.h"

// The high word of every failure that HResultFromWin32 makes.
constexpr DWORD kWin32FailureHighWord = 0x80070000u;

// 0x80070000 | (code & 0xFFFF) for an error; 0 stays S_OK, and a code that
// already is a failure HRESULT stays as it is (HRESULT_FROM_WIN32).
inline HRESULT HResultFromWin32(DWORD code) { return HRESULT_FROM_WIN32(code); }

// Whether `result` is what HResultFromWin32 makes of an error (0x8007xxxx).
inline bool IsWin32Failure(HRESULT result) {
  return (static_cast<DWORD>(result) & 0xFFFF0000u) == kWin32FailureHighWord;
}

// The low word of a result: the Win32 code of a 0x8007xxxx failure.
inline DWORD Win32CodeOf(HRESULT result) { return static_cast<DWORD>(result) & 0xFFFFu; }

// The calling thread's last error as an HRESULT.
inline HRESULT LastErrorAsResult() { return HResultFromWin32(GetLastError()); }
