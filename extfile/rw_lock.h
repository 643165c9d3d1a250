// The extended file's reader/writer lock: two critical sections, a reader
// count and a writer flag. A waiting writer polls every `pollInterval` ms
// without holding the gate, so readers may still come in meanwhile; once a
// writer holds the lock every other thread waits at the gate. Recursive for
// the thread that holds it exclusively.
#pragma once

#include "platform/win32.h"

class CExtendedFileLock {
 public:
  CExtendedFileLock();
  ~CExtendedFileLock();
  CExtendedFileLock(const CExtendedFileLock &) = delete;
  CExtendedFileLock &operator=(const CExtendedFileLock &) = delete;

  void AcquireExclusive();
  void ReleaseExclusive();
  void AcquireShared();
  void ReleaseShared();

 private:
  DWORD pollInterval;
  LONG readerCount;
  BOOL writerActive;
  LONG exclusiveDepth;  // nesting of the exclusive holder's acquires
  CRITICAL_SECTION stateSection;
  CRITICAL_SECTION gateSection;
};

class CExclusiveHold {
 public:
  explicit CExclusiveHold(CExtendedFileLock &l) : lock(l) { lock.AcquireExclusive(); }
  ~CExclusiveHold() { lock.ReleaseExclusive(); }
  CExclusiveHold(const CExclusiveHold &) = delete;
  CExclusiveHold &operator=(const CExclusiveHold &) = delete;

 private:
  CExtendedFileLock &lock;
};

class CSharedHold {
 public:
  explicit CSharedHold(CExtendedFileLock &l) : lock(l) { lock.AcquireShared(); }
  ~CSharedHold() { lock.ReleaseShared(); }
  CSharedHold(const CSharedHold &) = delete;
  CSharedHold &operator=(const CSharedHold &) = delete;

 private:
  CExtendedFileLock &lock;
};
