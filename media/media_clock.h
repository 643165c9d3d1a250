// The media time of a stream on its own clock, where a writer of volumes
// needs it: each time stamp a write holds (its offset in the write and the
// time it tells), and the time of the stamps already written.
//
// Times count 90 kHz ticks from the first stamp written. Program streams
// tell time by their packs' clock references (SCR), transport streams by
// the first program clock (PCR) met, elementary streams by their frames:
// video access units at the stream's frame rate (25 per second where the
// stream announces none), audio frames at their header's duration. A clock
// that jumps back, or forward by more than kClockJumpTicks, is taken as a
// discontinuity: the media time goes on from there without the jump.
//
// Look reads a write without taking anything; Take then counts what of it
// went out. Bytes not taken are looked at again with the next write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"
#include "media/frame_duration.h"
#include "media/ts_packets.h"

enum class ClockSource { kNone, kPackScr, kTransportPcr, kVideoFrames, kAudioFrames };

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
  void LookAtPacks(const uint8_t *data, size_t size);
  void LookAtPackets(const uint8_t *data, size_t size, int64_t position);
  void LookAtVideo(const uint8_t *data, size_t size);
  void LookAtAudio(const uint8_t *data, size_t size);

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
  // The write looked at last: its stamps, with the raw value of each.
  std::vector<ClockStamp> stamps;
  std::vector<int64_t> raw;
};
