/*
 * Answers for a system without these requests: no signals counted, no FIFO opened, no lines
 * returned.
 */
#include "platform/split_requests.h"

#include "platform/win32_result.h"

void RouteSplitSignal() {}

int TakeSplitSignals() { return 0; }

CControlFifo::~CControlFifo() {}

HRESULT CControlFifo::Open(const std::string &path) {
  (void)path;
  return HResultFromWin32(ERROR_NOT_SUPPORTED);
}

std::vector<std::string> CControlFifo::TakeLines() { return {}; }
