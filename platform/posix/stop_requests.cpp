#include "platform/stop_requests.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<StopRequestHandler> routed{nullptr};

void OnSignal(int signal) {
  StopRequestHandler handler = routed.load();
  if (handler != nullptr) handler(signal);
}

void Arm(int signal) {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read returns. SA_RESETHAND: the next one kills.
  action.sa_flags = SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void RouteStopRequests(StopRequestHandler handler) {
  routed.store(handler);
  Arm(SIGINT);
  Arm(SIGTERM);
  Arm(SIGHUP);
  // Past a file-size limit a write fails (EFBIG) and the stream is ended as
  // after a full disk, instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
}
