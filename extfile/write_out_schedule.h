// When a writer asks the system to start writing its data out.
//
// A recording writes for a long time and flushes at its end. Starting the
// write-out of each few megabytes as they are written keeps the disk busy
// meanwhile, so the flush at the end has little left to wait for (as the
// Windows cache manager's lazy writer does on its own).
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CWriteOutSchedule {
 public:
  // Written bytes after which the write-out is started.
  static constexpr uint64_t kStep = 8u << 20;

  // Counts `written` bytes to `file`; true when the write-out of `file` is
  // due now. Bytes to another file than the last start a new count.
  bool Written(HANDLE file, DWORD written) {
    if (file != counted) {
      counted = file;
      notStarted = 0;
    }
    notStarted += written;
    if (notStarted < kStep) return false;
    notStarted = 0;
    return true;
  }

 private:
  HANDLE counted = nullptr;
  uint64_t notStarted = 0;
};
