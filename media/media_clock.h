// The media time of a stream on its own clock, where a writer of volumes
// needs it: each time stamp a write holds (its offset in the write and the
// time it tells), and the time of the stamps already written.
//
// Times count 90 kHz ticks from the first stamp written. Program streams
// tell time by their packs' clock references (SCR), transport streams by
// the first program clock (PCR) met, elementary streams by their frames:
// video access units at the stream's frame rate (25 per second where the
// stream announces none), audio frames at their header's duration; Matroska
// and WebM by their blocks' times (media/ebml_clock.h), fragmented MP4 by its
// fragments' decode times (media/iso_clock.h). A clock that jumps back, or
// forward by more than kClockJumpTicks, is taken as a discontinuity: the
// media time goes on from there without the jump. Container times are
// presentation times or fragment starts, whose order B-frames shuffle: a
// step back shorter than the jump limit only holds the media time where it
// is.
//
// The container clocks follow the stream from the first write looked at; a
// write elsewhere (a muxer going back to fill in a size) tells no time.
//
// Look reads a write without taking anything; Take then counts what of it
// went out. Bytes not taken are looked at again with the next write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"
#include "media/ebml_clock.h"
#include "media/frame_duration.h"
#include "media/iso_clock.h"
#include "media/ts_packets.h"

enum class ClockSource { kNone, kPackScr, kTransportPcr, kVideoFrames, kAudioFrames, kMatroskaBlocks, kIsoFragments };

constexpr int64_t kClockJumpTicks = 10 * kClockTicksPerSecond;

struct ClockStamp {
  size_t offset;  // in the write looked at
  int64_t time;   // media time there
};

class CMediaClock {
 public:
  CMediaClock() { Reset(ClockSource::kNone); }

  // Forgets the stream; the next write is its first.
  void Reset(ClockSource source, VideoCodec video = VideoCodec::kUnknown, AudioCodec audio = AudioCodec::kUnknown);
  ClockSource Source() const { return source; }

  // The stamps of the `size` bytes at `data`, whose first byte lies at
  // logical `position` (the stream offset of a write), in order.
  const std::vector<ClockStamp> &Look(const uint8_t *data, size_t size, int64_t position);
  // The first `written` bytes of the write looked at last went out (the
  // same bytes, unchanged for elementary streams). Answers the media time
  // of the first stamp among them, -1 when they held none.
  int64_t Take(const uint8_t *data, size_t written);

  // The media time of the last stamp written; -1 before the first.
  int64_t Now() const { return taken ? now : -1; }

 private:
  // The media time of raw clock value `value` after `last` (33-bit wrap).
  int64_t Advance(int64_t value);
  // The media time of container time `value` after `last`, and the `last`
  // it leaves (a step back keeps the one before).
  int64_t AdvanceContainer(int64_t value, int64_t *lastAfter) const;
  void LookAtPacks(const uint8_t *data, size_t size);
  void LookAtPackets(const uint8_t *data, size_t size, int64_t position);
  void LookAtVideo(const uint8_t *data, size_t size);
  void LookAtAudio(const uint8_t *data, size_t size);
  void LookAtContainer(const uint8_t *data, size_t size, int64_t position);
  bool IsContainer() const {
    return source == ClockSource::kMatroskaBlocks || source == ClockSource::kIsoFragments;
  }

  ClockSource source = ClockSource::kNone;
  // Clock values: the last raw value written and the media time it made.
  bool taken = false;
  int64_t last = 0;
  int64_t now = 0;
  // Transport streams: the packet form, a logical offset of a packet start
  // and the PID whose clock is followed.
  TsLayout layout;
  int64_t packetPhase = 0;
  int32_t pcrPid = -1;
  // Elementary streams: frames written, their duration, and the scanners
  // (a trial copy looks ahead).
  int64_t frames = 0;
  int64_t frameTicks = 0;
  CVideoAccessUnits video;
  CAudioFrames audio;
  std::vector<uint64_t> audioStarts;
  std::vector<AccessUnitStart> videoStarts;
  // Containers: the walk, the logical position of the stream's first byte
  // (-1 before the first write), whether the write looked at last continues
  // the walk, and the stamps a trial walk found.
  CEbmlClock ebml;
  CIsoClock iso;
  int64_t containerBase = -1;
  bool following = false;
  std::vector<StreamStamp> found;
  // The write looked at last: its stamps, with the raw value each leaves
  // as the last one.
  std::vector<ClockStamp> stamps;
  std::vector<int64_t> raw;
};
