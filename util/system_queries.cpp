/*
 * Reduces the system's version report to one code, detects WOW64 and converts text between the
 * ANSI code page and 16-bit characters. GetOsVersionCode fills the report and passes IsWow64 along
 * as a callback, so OsVersionCodeFor itself makes no system calls and can be run on any report.
 */
#include "util/system_queries.h"

namespace {

typedef BOOL(WINAPI *IsWow64ProcessCall)(HANDLE, BOOL *);

// IsWow64Process is missing on older systems, so it is found at run time instead of being linked.
// A null result makes IsWow64 answer false.
IsWow64ProcessCall LookUpIsWow64Process() {
  HMODULE kernel = GetModuleHandleA("kernel32");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<IsWow64ProcessCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
}

// Looked up once, when the module is loaded.
const IsWow64ProcessCall isWow64Process = LookUpIsWow64Process();

}  // namespace

int32_t OsVersionCodeFor(const OsVersionReport &report, bool (*wow64)()) {
  switch (report.platformId) {
    case 0:
      return kOsWin32s;
    case 1:
      // In this family the minor version decides: 0 is Windows 95, 10 is Windows 98, and 90 is
      // Windows Me.
      if (report.minorVersion == 0) return kOsWindows95;
      if (report.minorVersion <= 10) return kOsWindows98;
      return kOsWindowsMe;
    case 2:
      break;
    default:
      return kOsUnknown;
  }
  DWORD major = report.majorVersion;
  DWORD minor = report.minorVersion;
  if (major <= 2) return kOsUnknown;
  if (major == 3) return kOsWindowsNT3;
  if (major == 4) return kOsWindowsNT4;
  if (major == 5) {
    if (minor == 0) return kOsWindows2000;
    if (minor == 1) return kOsWindowsXP;
    if (minor == 2) return report.productType == 3 ? kOsWindowsServer2003 : kOsWindows52Workstation;
    return kOsUnknown;
  }
  bool underWow64 = wow64 != nullptr && wow64();
  if (major == 6 && minor == 0) return underWow64 ? kOsWindowsVistaWow64 : kOsWindowsVista;
  if (major == 6 && minor == 1) return underWow64 ? kOsWindows7Wow64 : kOsWindows7;
  // Versions such as 6.2 and 10.0 end here.
  return underWow64 ? kOsLaterWow64 : kOsLater;
}

int32_t GetOsVersionCode() {
  OSVERSIONINFOEXA info = {};
  // The size tells GetVersionExA that this is the extended structure, the one that has
  // wProductType.
  info.dwOSVersionInfoSize = sizeof info;  // 156
  // Deprecated in the Windows SDK, and still the call that reports this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info))) return kOsUnknown;
#pragma GCC diagnostic pop
  OsVersionReport report = {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                            info.wProductType};
  return OsVersionCodeFor(report, IsWow64);
}

bool IsWow64() {
  if (isWow64Process == nullptr) return false;
  BOOL flag = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &flag)) return false;
  return flag == 1;
}

char *WideToNarrow(const WCHAR *text) {
  if (text == nullptr) return nullptr;
  int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed < 0) needed = 0;
  // The length -1 makes needed include the terminator. The extra zeroed element keeps the result
  // terminated even when the conversion fails and needed is 0, which gives an empty text.
  char *narrow = new char[static_cast<size_t>(needed) + 1]();
  if (needed > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, needed, nullptr, nullptr);
  return narrow;
}

WCHAR *NarrowToWide(const char *text) {
  if (text == nullptr) return nullptr;
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed < 0) needed = 0;
  // Here needed counts 16-bit characters, not bytes.
  WCHAR *wide = new WCHAR[static_cast<size_t>(needed) + 1]();
  if (needed > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, needed);
  return wide;
}
