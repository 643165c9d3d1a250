// The process heap over the C allocator.
#pragma once

#include "platform/posix/types.h"

#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_NO_SERIALIZE 0x00000001u

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// A null `block` fails with ERROR_INVALID_PARAMETER, so a first allocation has to go through
// HeapAlloc.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// A null `block` gives (SIZE_T)-1.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
