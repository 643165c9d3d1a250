/*
 * Readers pass through the gate just long enough to be counted, while a writer keeps it from
 * acquire to release. The state section guards the counters and is held briefly. Code needing both
 * takes the gate first.
 */
#include "extfile/rw_lock.h"

CExtendedFileLock::CExtendedFileLock()
    : pollInterval(1), readerCount(0), writerActive(FALSE), exclusiveDepth(0) {
  InitializeCriticalSection(&stateSection);
  InitializeCriticalSection(&gateSection);
}

CExtendedFileLock::~CExtendedFileLock() {
  DeleteCriticalSection(&stateSection);
  DeleteCriticalSection(&gateSection);
}

void CExtendedFileLock::AcquireExclusive() {
  EnterCriticalSection(&gateSection);
  EnterCriticalSection(&stateSection);
  // A non-zero depth means this thread already owns the gate, so a nested acquire passes. A
  // thread's own counted shared hold would keep it looping here.
  while (readerCount != 0 && exclusiveDepth == 0) {
    LeaveCriticalSection(&stateSection);
    LeaveCriticalSection(&gateSection);
    Sleep(pollInterval);
    EnterCriticalSection(&gateSection);
    EnterCriticalSection(&stateSection);
  }
  ++exclusiveDepth;
  writerActive = TRUE;
  LeaveCriticalSection(&stateSection);
}

void CExtendedFileLock::ReleaseExclusive() {
  // Only the outermost release of a recursive hold ends the writer's turn,
  // so the holder's own nested shared holds are never counted as readers.
  EnterCriticalSection(&stateSection);
  if (exclusiveDepth > 0 && --exclusiveDepth == 0) writerActive = FALSE;
  LeaveCriticalSection(&stateSection);
  LeaveCriticalSection(&gateSection);
}

void CExtendedFileLock::AcquireShared() {
  EnterCriticalSection(&gateSection);
  EnterCriticalSection(&stateSection);
  // With writerActive set, this is the writer's own thread, whose nested shared hold must end
  // before the exclusive one.
  if (!writerActive) ++readerCount;
  LeaveCriticalSection(&stateSection);
  LeaveCriticalSection(&gateSection);
}

void CExtendedFileLock::ReleaseShared() {
  EnterCriticalSection(&stateSection);
  if (readerCount > 0) --readerCount;
  LeaveCriticalSection(&stateSection);
}
