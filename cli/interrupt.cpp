#include "cli/interrupt.h"

#include <atomic>

#include "platform/stop_requests.h"

namespace {

std::atomic<int> arrived{0};

bool OnStopRequest(int signal) {
  int none = 0;
  return arrived.compare_exchange_strong(none, signal);
}

}  // namespace

void InstallInterruptHandler() { RouteStopRequests(OnStopRequest); }

bool InterruptRequested() { return arrived.load() != 0; }

int InterruptSignal() { return arrived.load(); }

int InterruptExitStatus() { return 128 + arrived.load(); }

void ClearInterrupt() {
  arrived.store(0);
  InstallInterruptHandler();
}
