// The one-line failure messages of the program:
//
//   tavwrite: cannot create /x/y.mpg: No such file or directory (ENOENT, 0x80070003)   (POSIX)
//   tavwrite: cannot create C:\x\y.mpg: Access is denied (0x80070005)                (Windows)
//
// The text is the system's own for the code: on POSIX the C library's text of
// the errno behind it, named beside the code (SystemWordsOf); otherwise, and
// on Windows, FormatMessage's text without the closing period. COM codes the
// system has no text for get their SDK texts.
#pragma once

#include <string>

#include "platform/system_words.h"
#include "platform/win32.h"
#include "platform/win32_result.h"

// The system's text of `result` ("No such file or directory" on POSIX,
// "Access is denied" on Windows); never empty.
std::string SystemErrorText(HRESULT result);

// The parenthesised part of a message: "ENOENT, 0x80070003" where the system
// names the errno behind `result`, else "0x80070003".
std::string ErrorCodeText(HRESULT result);

// "tavwrite: <what>: <system text> (<ErrorCodeText>)".
std::string FailureLine(const std::string &what, HRESULT result);
