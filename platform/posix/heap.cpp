/*
 * Answers the Win32 heap calls with the C allocator. There is one heap, so the heap argument is
 * ignored.
 */
#include "platform/posix/heap.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/errors.h"

namespace {
int processHeap;  // its address is the process heap's handle
}

HANDLE GetProcessHeap() { return &processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  (void)heap;
  // A request for zero bytes asks for 1, so that null means only that memory ran out.
  void *block = (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  (void)heap;
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The old size has to be read before realloc, which may free the block.
  size_t old = malloc_usable_size(block);
  void *grown = realloc(block, bytes ? bytes : 1);
  if (grown == nullptr) {
    // The old block stays valid here and the caller still owns it.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old) {
    memset(static_cast<char *>(grown) + old, 0, bytes - old);
  }
  return grown;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  (void)heap;
  (void)flags;
  free(block);
  return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
  (void)heap;
  (void)flags;
  return block ? malloc_usable_size(const_cast<void *>(block)) : static_cast<SIZE_T>(-1);
}
