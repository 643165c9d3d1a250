// Win32 base types on POSIX (LP64): DWORD and LONG stay 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

// BOOL is a full int, so a result may be any nonzero value; test it against FALSE, not for
// equality with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t __int64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef char CHAR;
// One 16-bit unit, while wchar_t has 32 bits on Linux, so these strings cannot be passed to the
// wcs functions there.
typedef char16_t WCHAR;
typedef void *HANDLE;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef DWORD *LPDWORD;
typedef LONG *PLONG;
typedef BYTE *LPBYTE;
typedef int32_t HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI

// The halves overlay QuadPart with the low half first, which fits a little-endian host: LowPart 0
// with HighPart 1 reads as 4294967296.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
typedef LARGE_INTEGER *PLARGE_INTEGER;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

// A self-relative security descriptor header; enough to learn its size.
typedef void *PSECURITY_DESCRIPTOR;

// This differs from null, so a check for one does not catch the other.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))

#define MAX_PATH 260

#define S_OK (static_cast<HRESULT>(0))
// Also a success: SUCCEEDED(S_FALSE) holds, and only a comparison with S_OK tells the two apart.
#define S_FALSE (static_cast<HRESULT>(1))
// The cast turns the set top bit into a negative number, which is what SUCCEEDED and FAILED test.
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFu))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Error 2 becomes 0x80070002, while 0 and negative values pass through. The argument is evaluated
// more than once, so it must have no side effects.
#define HRESULT_FROM_WIN32(x)                                                       \
  (static_cast<HRESULT>(x) <= 0                                                     \
       ? static_cast<HRESULT>(x)                                                    \
       : static_cast<HRESULT>((static_cast<uint32_t>(x) & 0x0000FFFFu) | 0x80070000u))
