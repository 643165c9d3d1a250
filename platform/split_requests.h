// Requests for a new volume from outside a recording program: on POSIX the
// signal SIGUSR1, and lines written to a control FIFO. Windows has neither
// (RouteSplitSignal does nothing there, and a control FIFO cannot be opened).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// Counts SIGUSR1 from now on; the handler only counts, a program takes the
// count with TakeSplitSignals. The signal restarts interrupted reads.
void RouteSplitSignal();
// SIGUSR1 arrivals since the last call.
int TakeSplitSignals();

// A FIFO the program reads commands from, a line each, without ever
// waiting for a writer or for bytes.
class CControlFifo {
 public:
  CControlFifo() = default;
  ~CControlFifo();
  CControlFifo(const CControlFifo &) = delete;
  CControlFifo &operator=(const CControlFifo &) = delete;

  // Opens the FIFO at `path`, made (mode 0600) when nothing is there and
  // removed again when this object goes. ERROR_BAD_PATHNAME when `path`
  // names something that is not a FIFO; ERROR_NOT_SUPPORTED on Windows.
  HRESULT Open(const std::string &path);
  // The whole lines that arrived since the last call, without their ends.
  std::vector<std::string> TakeLines();

 private:
  int descriptor = -1;
  std::string made;  // the path of a FIFO this object made
  std::string partial;
};
