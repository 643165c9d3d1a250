// Questions about the running system: its version as one small code, and
// text conversions between the ANSI code page and 16-bit characters.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Operating-system version codes. The build targets Windows 10 (and the
// POSIX layer reports an NT 10.0): the running system is always a later NT
// in 64 bits. kOsUnknown names a system the registry settings have no root
// on.
enum OsVersionCode : int32_t {
  kOsUnknown = 0,
  kOsLater = 0x7FFFFFFE,
};

// The running system's code: kOsLater.
int32_t GetOsVersionCode();

// New texts, freed by the caller with delete[]; null for a null argument.
char *WideToNarrow(const WCHAR *text);
WCHAR *NarrowToWide(const char *text);
