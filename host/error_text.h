// The one-line failure messages of the program:
//
//   tavwrite: cannot create /x/y.mpg: Access is denied (0x80070005)
//
// The text is the system's own for the code, as FormatMessage gives it
// (without the closing period). COM codes the system has no text for get
// their SDK texts.
#pragma once

#include <string>

#include "platform/win32.h"
#include "platform/win32_result.h"

// The system's text of `result` ("Access is denied"); never empty.
std::string SystemErrorText(HRESULT result);

// "tavwrite: <what>: <system text> (0x8007xxxx)".
std::string FailureLine(const std::string &what, HRESULT result);
