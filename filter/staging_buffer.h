// The staging buffer between the sink's streaming write and the output file.
//
// Samples of any size are copied in with Put, behind what is staged; the
// staged bytes always begin at the first byte of the storage, so the owner
// hands them to the file as one block and removes what the file accepted
// with Consume, which moves the rest to the front. At most capacity - 1
// bytes are staged (the commit schedule of the staging writer counts on
// that room).
//
// The staged count is guarded by the buffer's own critical section. Nothing
// is allocated after construction, and nothing throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/win32.h"

class CStagingBuffer {
 public:
  // An empty buffer of `capacity` bytes. A failed allocation leaves a buffer
  // of capacity 0 that takes nothing.
  explicit CStagingBuffer(uint32_t capacity)
      : storage(new (std::nothrow) BYTE[capacity]), used(0), capacity(storage != nullptr ? capacity : 0) {
    InitializeCriticalSection(&bufferLock);
  }

  ~CStagingBuffer() {
    delete[] storage;
    DeleteCriticalSection(&bufferLock);
  }

  CStagingBuffer(const CStagingBuffer &) = delete;
  CStagingBuffer &operator=(const CStagingBuffer &) = delete;

  // Staged byte count.
  uint32_t GetUsed() {
    EnterCriticalSection(&bufferLock);
    uint32_t staged = used;
    LeaveCriticalSection(&bufferLock);
    return staged;
  }

  // Room left: capacity - used - 1.
  uint32_t GetFree() {
    EnterCriticalSection(&bufferLock);
    uint32_t free = capacity > used ? capacity - used - 1 : 0;
    LeaveCriticalSection(&bufferLock);
    return free;
  }

  // Copies min(count, GetFree()) bytes behind the staged ones and answers
  // how many; a null `data` puts nothing.
  uint32_t Put(const BYTE *data, uint32_t count) {
    if (data == nullptr) return 0;
    EnterCriticalSection(&bufferLock);
    uint32_t free = capacity > used ? capacity - used - 1 : 0;
    uint32_t n = count < free ? count : free;
    if (n != 0) std::memcpy(storage + used, data, n);
    used += n;
    LeaveCriticalSection(&bufferLock);
    return n;
  }

  // Removes min(count, GetUsed()) bytes from the front and moves the rest to
  // the start of the storage.
  void Consume(uint32_t count) {
    EnterCriticalSection(&bufferLock);
    uint32_t n = count < used ? count : used;
    if (used - n != 0) std::memmove(storage, storage + n, used - n);
    used -= n;
    LeaveCriticalSection(&bufferLock);
  }

  // The owner reads the staged block, storage[0 .. GetUsed()), while it holds
  // the buffer's lock.
  void Lock() { EnterCriticalSection(&bufferLock); }
  void Unlock() { LeaveCriticalSection(&bufferLock); }
  const BYTE *GetStorage() const { return storage; }
  uint32_t GetCapacity() const { return capacity; }

 private:
  BYTE *storage;
  uint32_t used;
  uint32_t capacity;
  CRITICAL_SECTION bufferLock;
};
