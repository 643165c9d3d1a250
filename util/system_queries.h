// Questions about the running system: its version as one small code, WOW64,
// and text conversions between the ANSI code page and 16-bit characters.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Operating-system version codes.
enum OsVersionCode : int32_t {
  kOsUnknown = 0,
  kOsWin32s = 1,
  kOsWindows95 = 2,
  kOsWindows98 = 3,
  kOsWindowsNT3 = 4,
  kOsWindowsNT4 = 5,
  kOsWindows2000 = 6,
  kOsWindowsMe = 9,
  kOsWindowsXP = 10,
  kOsWindows52Workstation = 12,
  kOsWindowsServer2003 = 13,
  kOsWindowsVista = 14,
  kOsWindowsVistaWow64 = 15,
  kOsWindows7 = 16,
  kOsWindows7Wow64 = 17,
  kOsLater = 0x7FFFFFFE,
  kOsLaterWow64 = 0x7FFFFFFF,
};

// What GetVersionExA reports, as the version-code table reads it.
struct OsVersionReport {
  DWORD platformId;
  DWORD majorVersion;
  DWORD minorVersion;
  BYTE productType;
};

// The code for a report; `wow64` is asked only for major version 6 and up.
int32_t OsVersionCodeFor(const OsVersionReport &report, bool (*wow64)());

// Asks the system again on every call; 0 when it cannot be asked.
int32_t GetOsVersionCode();

// True exactly when IsWow64Process (looked up once) reports 1.
bool IsWow64();

// New texts, freed by the caller with delete[]; null for a null argument.
char *WideToNarrow(const WCHAR *text);
WCHAR *NarrowToWide(const char *text);
