/*
 * Builds critical sections on recursive pthread mutexes, and events on a flag guarded by a mutex
 * and a condition variable. Calls that take an event handle first turn it into a shared pointer,
 * which keeps the object alive until the call ends. SetEvent raises the flag and wakes waiters;
 * WaitForSingleObject sleeps until the flag is up and, for an auto-reset event, lowers it before
 * giving up the mutex.
 */
#include "platform/posix/sync.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

// Also succeeds when the calling thread already holds the section; each success needs its own
// LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return pthread_mutex_trylock(&section->mutex) == 0;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

namespace {

struct EventObject : posix::KernelObject {
  std::mutex mutex;
  std::condition_variable signalled;
  bool manualReset;
  bool state;
  EventObject(bool manual, bool initial)
      : KernelObject(posix::HandleKind::Event), manualReset(manual), state(initial) {}
};

std::shared_ptr<EventObject> EventOf(HANDLE handle) {
  return std::static_pointer_cast<EventObject>(posix::ObjectOf(handle, posix::HandleKind::Event));
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES securityAttributes, BOOL manualReset,
                    BOOL initialState, LPCSTR name) {
  (void)securityAttributes;
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);  // named events are not needed here
    return nullptr;
  }
  HANDLE handle = nullptr;
  try {
    handle = posix::NewHandle(
        std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  } catch (const std::bad_alloc &) {
  }
  if (handle == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

BOOL SetEvent(HANDLE handle) {
  std::shared_ptr<EventObject> event = EventOf(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> hold(event->mutex);
    // Raised under the mutex so that a waiter cannot test the flag, miss this change and then
    // sleep through the notification. The flag does not count: two calls before a wait release one
    // auto-reset waiter.
    event->state = true;
  }
  if (event->manualReset) {
    event->signalled.notify_all();
  } else {
    event->signalled.notify_one();
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  std::shared_ptr<EventObject> event = EventOf(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(event->mutex);
  event->state = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<EventObject> event = EventOf(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> hold(event->mutex);
  auto ready = [&event] { return event->state; };
  // INFINITE needs its own branch: taken as a number it would time out after about 49.7 days. With
  // 0 milliseconds wait_for tests the flag and returns without sleeping.
  if (milliseconds == INFINITE) {
    event->signalled.wait(hold, ready);
  } else if (!event->signalled.wait_for(hold, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // Still under the mutex, so no second waiter can take the same signal.
  if (!event->manualReset) event->state = false;
  return WAIT_OBJECT_0;
}

void Sleep(DWORD milliseconds) {
  struct timespec delay;
  delay.tv_sec = milliseconds / 1000;
  delay.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep stores the time left in delay, so after a signal the loop sleeps only the remainder.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
