/*
 * Collects requests for a new volume from two sources that the program polls: a signal counter and
 * a control FIFO. The handler adds to an atomic and TakeSplitSignals swaps it for zero in one
 * step, so a signal arriving between two polls is neither lost nor counted twice. The FIFO needs a
 * successful Open before TakeLines yields anything.
 */
#include "platform/split_requests.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/errors.h"
#include "platform/win32_result.h"

namespace {

std::atomic<int> signals{0};

void OnSplitSignal(int) { signals.fetch_add(1); }

}  // namespace

void RouteSplitSignal() {
  struct sigaction action = {};
  action.sa_handler = OnSplitSignal;
  sigemptyset(&action.sa_mask);
  // A request never cuts a read short: it is taken between samples.
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

int TakeSplitSignals() { return signals.exchange(0); }

CControlFifo::~CControlFifo() {
  if (descriptor >= 0) close(descriptor);
  // Empty for a FIFO that was already there, which therefore stays.
  if (!made.empty()) unlink(made.c_str());
}

HRESULT CControlFifo::Open(const std::string &path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return HResultFromWin32(Win32ErrorFromErrno(errno));
    if (mkfifo(path.c_str(), 0600) != 0) return HResultFromWin32(Win32ErrorFromErrno(errno));
    made = path;
  } else if (!S_ISFIFO(status.st_mode)) {
    return HResultFromWin32(ERROR_BAD_PATHNAME);
  }
  // Non-blocking: the open does not wait for a writer, a read never waits.
  descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return HResultFromWin32(Win32ErrorFromErrno(errno));
  return S_OK;
}

std::vector<std::string> CControlFifo::TakeLines() {
  std::vector<std::string> lines;
  if (descriptor < 0) return lines;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got <= 0) break;  // nothing waiting, or no writer
    partial.append(buffer, static_cast<size_t>(got));
  }
  size_t end = 0;
  // Reading "a\r\nb" gives the line "a" and leaves "b" in partial for the next call; a blank line
  // comes out as an empty string.
  while ((end = partial.find('\n')) != std::string::npos) {
    std::string line = partial.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    partial.erase(0, end + 1);
  }
  return lines;
}
