// Version query, module lookup and code-page conversions on POSIX.
//
// The version query reports an NT system of version 10.0, so the code takes
// its NT paths. The ANSI code page is UTF-8; WCHAR is UTF-16.
#pragma once

#include "platform/posix/types.h"

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA *LPOSVERSIONINFOA;

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 1u
#define VER_NT_DOMAIN_CONTROLLER 2u
#define VER_NT_SERVER 3u

BOOL GetVersionExA(LPOSVERSIONINFOA info);

typedef void *HMODULE;
typedef void *HINSTANCE;
typedef INT_PTR (*FARPROC)();

// Knows "kernel32" / "kernel32.dll" (any case); its exports are the calls
// of this layer that code looks up by name (SetFilePointerEx).
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HANDLE GetCurrentProcess();

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address and the
// answer is the loaded object (program or shared object) that holds it; by
// name only "kernel32" is known, as with GetModuleHandleA.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE *module);
// The full path of a loaded object; a null module is the program. The
// length without the terminator; `size` with ERROR_INSUFFICIENT_BUFFER when
// it does not fit (the text is then cut and terminated).
DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// A shared object gets no thread notifications anyway: TRUE.
BOOL DisableThreadLibraryCalls(HMODULE module);

#define CP_ACP 0u
#define CP_UTF8 65001u

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                        LPSTR narrow, int narrowSize, LPCSTR defaultChar,
                        BOOL *usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowLength,
                        LPWSTR wide, int wideSize);
