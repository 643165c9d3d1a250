/*
 * Turns console control events into calls of one routed handler. The events arrive on a thread of
 * their own, so the handler and the taken flag are atomics.
 */
#include "platform/stop_requests.h"

#include <atomic>

#include "platform/win32.h"

namespace {

std::atomic<StopRequestHandler> routed{nullptr};
std::atomic<bool> taken{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The second one goes to the default handler, which ends the process.
  if (taken.exchange(true)) return FALSE;
  StopRequestHandler handler = routed.load();
  return handler != nullptr && handler(2) ? TRUE : FALSE;
}

}  // namespace

void RouteStopRequests(StopRequestHandler handler) {
  // Each SetConsoleCtrlHandler call would add another entry, so only a failed installation is
  // tried again.
  static bool installed = false;
  routed.store(handler);
  taken.store(false);
  if (!installed) installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}
