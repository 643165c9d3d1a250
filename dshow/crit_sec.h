// A critical section that owns its CRITICAL_SECTION, and the scoped lock
// over it. Critical sections are re-entrant on both targets.
#pragma once

#include "platform/win32.h"

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&section); }
  ~CCritSec() { DeleteCriticalSection(&section); }
  CCritSec(const CCritSec &) = delete;
  CCritSec &operator=(const CCritSec &) = delete;

  void Lock() { EnterCriticalSection(&section); }
  void Unlock() { LeaveCriticalSection(&section); }

 private:
  CRITICAL_SECTION section;
};

// Holds the lock from construction to destruction.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec *lock) : lock(lock) { lock->Lock(); }
  ~CAutoLock() { lock->Unlock(); }
  CAutoLock(const CAutoLock &) = delete;
  CAutoLock &operator=(const CAutoLock &) = delete;

 private:
  CCritSec *lock;
};
