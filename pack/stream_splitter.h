// What every splitter of one stream family gives the pack manager: scan a
// write and say where to cut, give the head (and tail) of a new volume, and
// finish the set. CPackManager keeps the extended file's hooks and hands
// each to the splitter of the stream's family; a splitter sees the set only
// through a CVolumeSetView.
#pragma once

#include <cstdint>

#include "extfile/volume_set_view.h"
#include "platform/win32.h"

class CStreamSplitter {
 public:
  virtual ~CStreamSplitter() = default;

  // Forgets the stream: the next write is its first.
  virtual void Reset() = 0;
  // One write of `*length` bytes at the write cursor, which the splitter
  // may rewrite in place. It may lower `*length` (never raise it); answers
  // whether the extended file may roll over during this write (the
  // ProcessData answer). `hint` is the write's WriteHint.
  virtual bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) = 0;
  // The bytes every later volume begins with (null and 0 when none), and
  // their size as the extended file reserves it.
  virtual const uint8_t *VolumeHeader(uint32_t *size) = 0;
  virtual uint32_t VolumeHeaderSize() = 0;
  // The bytes that end the volume being left, outside the logical stream.
  virtual const uint8_t *VolumeTail(uint32_t *size) {
    *size = 0;
    return nullptr;
  }
  // A split is chosen for the next write's first byte.
  virtual bool IsSplitPending() const { return false; }
};
