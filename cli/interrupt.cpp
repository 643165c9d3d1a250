#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <signal.h>
#endif

namespace {

std::atomic<int> arrived{0};

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  int none = 0;
  // The second one goes to the default handler, which ends the process.
  return arrived.compare_exchange_strong(none, 2) ? TRUE : FALSE;
}
#else
void OnSignal(int signal) { arrived.store(signal); }

void Arm(int signal) {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read returns. SA_RESETHAND: the next one kills.
  action.sa_flags = SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}
#endif

}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
#else
  Arm(SIGINT);
  Arm(SIGTERM);
  // A closed terminal ends the recording as an interrupt does.
  Arm(SIGHUP);
  // Past a file-size limit a write fails (EFBIG) and the stream is ended
  // as after a full disk, instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
#endif
}

bool InterruptRequested() { return arrived.load() != 0; }

int InterruptSignal() { return arrived.load(); }

int InterruptExitStatus() { return 128 + arrived.load(); }

void ClearInterrupt() {
  arrived.store(0);
  InstallInterruptHandler();
}
