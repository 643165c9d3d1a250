// The media time of what a write delivered, for the progress line: the
// input's own clock (host/volume_timing.h's families: program stream packs,
// transport stream PCRs, elementary video frames, Matroska blocks, MP4
// fragments), read from the bytes as they go to the writer; AVI from its
// video frames at the main header's frame duration, from the writes of its
// delivery at their file positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/avi_clock.h"
#include "media/media_clock.h"
#include "platform/win32.h"

class CMediaProgress {
 public:
  // For a stream of format `code`.
  explicit CMediaProgress(DWORD code);

  // The next delivered bytes.
  void Feed(const uint8_t *data, size_t size);
  // An AVI's bytes written at file `position`.
  void FeedAt(const uint8_t *data, size_t size, int64_t position) { avi.Feed(data, size, position); }
  // The media time delivered (90 kHz ticks, -1 while unknown).
  int64_t Now() const { return aviFamily ? avi.Now() : clock.Now(); }
  // A volume opened: its time counts from the media time now.
  void VolumeOpened() { volumeStart = Now(); }
  // The current volume's media time (-1 while unknown).
  int64_t VolumeTime() const;

 private:
  DWORD code;
  bool chosen = false;  // the clock's source is known (elementary streams: from their first bytes)
  CMediaClock clock;
  bool aviFamily = false;
  CAviClock avi;
  int64_t delivered = 0;
  int64_t volumeStart = 0;
};
