// The media time of what a write delivered, for the progress line: the
// input's own clock (host/volume_timing.h's families: program stream packs,
// transport stream PCRs, elementary video frames, Matroska blocks, MP4
// fragments), read from the bytes as they go to the writer. AVI shows none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media_clock.h"
#include "platform/win32.h"

class CMediaProgress {
 public:
  // For a stream of format `code`.
  explicit CMediaProgress(DWORD code);

  // The next delivered bytes.
  void Feed(const uint8_t *data, size_t size);
  // The media time delivered (90 kHz ticks, -1 while unknown).
  int64_t Now() const { return clock.Now(); }
  // A volume opened: its time counts from the media time now.
  void VolumeOpened() { volumeStart = clock.Now(); }
  // The current volume's media time (-1 while unknown).
  int64_t VolumeTime() const;

 private:
  DWORD code;
  bool chosen = false;  // the clock's source is known (elementary streams: from their first bytes)
  CMediaClock clock;
  int64_t delivered = 0;
  int64_t volumeStart = 0;
};
