// The one-line failure messages of the program:
//
//   tavwrite: cannot create /x/y.mpg: Access is denied (0x80070005)
//
// The text is the system's own for the code: FormatMessage on Windows, the
// platform layer's table of Win32 texts on POSIX (both without the closing
// period). COM codes that are not Win32 errors get their SDK texts.
#pragma once

#include <string>

#include "platform/win32.h"

// The HRESULT of a Win32 error: 0x80070000 | (code & 0xFFFF); 0 stays 0.
HRESULT HResultFromWin32(DWORD code);

// The system's text of `result` ("Access is denied"); never empty.
std::string SystemErrorText(HRESULT result);

// "tavwrite: <what>: <system text> (0x8007xxxx)".
std::string FailureLine(const std::string &what, HRESULT result);
