// When the volume being written should end before the boundary: after a
// duration on the stream's own clock, or where a host asked for a new
// volume. Either makes the next random-access point a split point; the
// boundary stays the hard limit, and a volume cut by size before a wanted
// split answers a request as well.
//
// The pack manager asks, for each write, from which byte a split is wanted
// (WantedFrom), tells what went out (Written) and when a volume opened
// (VolumeOpened). A duration counts from the volume's first time stamp; a
// request holds from the logical position it names (the bytes accepted
// when it came), so a random-access point written before it never answers it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media_clock.h"

class CSplitSchedule {
 public:
  static constexpr size_t kNotWanted = SIZE_MAX;

  // Forgets the stream's clock (`source` from now on); the duration stays,
  // a request too.
  void Reset(ClockSource source, VideoCodec video = VideoCodec::kUnknown, AudioCodec audio = AudioCodec::kUnknown);
  // 90 kHz ticks per volume at most, 0 for none.
  void SetMaxDuration(int64_t ticks) { maxTicks = ticks < 0 ? 0 : ticks; }
  int64_t MaxDuration() const { return maxTicks; }
  // The first random-access point at or after logical `position` ends the
  // volume (an earlier request stands).
  void Request(int64_t position);
  int64_t RequestedFrom() const { return requestAt; }
  void ClearRequest() { requestAt = -1; }
  // Whether the clock is followed at all.
  bool Timed() const { return maxTicks != 0 && clock.Source() != ClockSource::kNone; }
  ClockSource Source() const { return clock.Source(); }

  // The offset in the write of `size` bytes at `data`, landing at logical
  // `position`, from which a split is wanted: 0 for the whole write,
  // kNotWanted for none of it.
  size_t WantedFrom(const uint8_t *data, size_t size, int64_t position);
  // The first `written` bytes of the write asked about last went out.
  void Written(const uint8_t *data, size_t written);
  // A volume opened at logical `start`: its duration counts afresh, and a
  // request it lies behind is answered.
  void VolumeOpened(int64_t start);

  // The media time written so far and the current volume's share of it
  // (-1 while unknown).
  int64_t MediaTime() const { return clock.Now(); }
  int64_t VolumeTime() const;

 private:
  CMediaClock clock;
  int64_t maxTicks = 0;
  int64_t requestAt = -1;
  // The media time of the volume's first stamp (-1 while none was written).
  int64_t volumeStart = -1;
  bool looked = false;
};
