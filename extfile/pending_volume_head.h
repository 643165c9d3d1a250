// The head of a new volume (the stream's headers that open it) held back
// until its first data is written: both then reach the file in one write,
// so a recording killed between a roll-over and the next write leaves no
// volume that holds a head and nothing else. Anything else that touches the
// volume first writes the head by itself, where it always was.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32.h"

class CPendingVolumeHead {
 public:
  // Holds a copy of `size` bytes as the head of volume `index`; false when
  // no memory is left for it (the caller writes the head at once).
  bool Hold(int32_t index, const BYTE *data, DWORD size) {
    bytes.reset(new (std::nothrow) BYTE[size]);
    if (bytes == nullptr) return false;
    std::memcpy(bytes.get(), data, size);
    length = size;
    volume = index;
    return true;
  }
  bool IsFor(int32_t index) const { return volume >= 0 && volume == index; }
  bool Any() const { return volume >= 0; }
  int32_t Volume() const { return volume; }
  const BYTE *Data() const { return bytes.get(); }
  DWORD Size() const { return length; }
  void Clear() {
    bytes.reset();
    length = 0;
    volume = -1;
  }

 private:
  std::unique_ptr<BYTE[]> bytes;
  DWORD length = 0;
  int32_t volume = -1;
};
