// The staging ring between the sink's streaming write and the output file.
//
// Samples of any size are copied in with Put; the owner hands the staged
// elements, which always begin at the first element of the storage in
// compacting mode, to the file in one contiguous block and removes what the
// file accepted with Consume. At most capacity - 1 elements are staged, so the
// ring is never completely full.
//
// The two indexes are guarded by the ring's own critical section. Two
// auto-reset events report freed space (after Consume) and added data (after
// Put); nothing in this module waits on them. Nothing is allocated after
// construction, and nothing throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/win32.h"

template <typename T>
class CCircularDataT {
  static_assert(std::is_trivially_copyable_v<T>, "the ring moves elements as bytes");

 public:
  // A ring of `capacity` elements, empty, both events signalled once. A
  // failed allocation leaves a ring of capacity 0 that takes nothing.
  explicit CCircularDataT(uint32_t capacity)
      : storage(new (std::nothrow) T[capacity]),
        readIndex(0),
        writeIndex(0),
        capacity(storage != nullptr ? capacity : 0),
        spaceEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        dataEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        compacting(0) {
    InitializeCriticalSection(&ringLock);
    EnterCriticalSection(&ringLock);
    writeIndex = readIndex = 0;
    Signal(dataEvent);
    Signal(spaceEvent);
    LeaveCriticalSection(&ringLock);
  }

  virtual ~CCircularDataT() {
    EnterCriticalSection(&ringLock);
    CloseEvent(spaceEvent);
    CloseEvent(dataEvent);
    delete[] storage;
    storage = nullptr;
    LeaveCriticalSection(&ringLock);
    DeleteCriticalSection(&ringLock);
  }

  CCircularDataT(const CCircularDataT &) = delete;
  CCircularDataT &operator=(const CCircularDataT &) = delete;

  // The owner sets compacting mode on the new, empty ring.
  void SetCompacting(bool on) { compacting = on ? 1 : 0; }
  bool IsCompacting() const { return compacting != 0; }

  // Staged element count.
  uint32_t GetUsed() {
    EnterCriticalSection(&ringLock);
    uint32_t used = readIndex < writeIndex ? writeIndex - readIndex : readIndex - writeIndex;
    LeaveCriticalSection(&ringLock);
    return used;
  }

  // Room left: capacity - used - 1.
  uint32_t GetFree() {
    EnterCriticalSection(&ringLock);
    uint32_t used = GetUsed();
    uint32_t free = capacity > used ? capacity - used - 1 : 0;
    LeaveCriticalSection(&ringLock);
    return free;
  }

  // Copies min(count, GetFree()) elements behind the staged ones and answers
  // how many; a null `data` puts nothing. Signals the data event.
  uint32_t Put(const T *data, uint32_t count) {
    uint32_t n = 0;
    EnterCriticalSection(&ringLock);
    if (data != nullptr) {
      uint32_t free = GetFree();
      n = count < free ? count : free;
      if (n != 0) memcpy(storage + writeIndex, data, static_cast<size_t>(n) * sizeof(T));
      writeIndex += n;
    }
    LeaveCriticalSection(&ringLock);
    Signal(dataEvent);
    return n;
  }

  // Removes min(count, GetUsed()) elements from the front and moves the rest
  // to the start of the storage. Signals the space event, also for 0.
  void Consume(uint32_t count) {
    EnterCriticalSection(&ringLock);
    uint32_t used = GetUsed();
    uint32_t n = count < used ? count : used;
    if (used - n != 0) memmove(storage, storage + readIndex + n, static_cast<size_t>(used - n) * sizeof(T));
    readIndex = 0;
    writeIndex = used - n;
    LeaveCriticalSection(&ringLock);
    Signal(spaceEvent);
  }

  // The owner reads the staged block, storage[0 .. GetUsed()), while it holds
  // the ring's lock.
  void Lock() { EnterCriticalSection(&ringLock); }
  void Unlock() { LeaveCriticalSection(&ringLock); }
  const T *GetStorage() const { return storage; }

  uint32_t GetReadIndex() const { return readIndex; }
  uint32_t GetWriteIndex() const { return writeIndex; }
  uint32_t GetCapacity() const { return capacity; }
  HANDLE GetSpaceEvent() const { return spaceEvent; }
  HANDLE GetDataEvent() const { return dataEvent; }

 private:
  static void Signal(HANDLE event) {
    if (event != nullptr) SetEvent(event);
  }
  static void CloseEvent(HANDLE event) {
    if (event != nullptr) {
      SetEvent(event);
      CloseHandle(event);
    }
  }

  T *storage;
  uint32_t readIndex;
  uint32_t writeIndex;
  uint32_t capacity;
  CRITICAL_SECTION ringLock;
  HANDLE spaceEvent;
  HANDLE dataEvent;
  int32_t compacting;
};
