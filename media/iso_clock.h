// The time a fragmented MP4 tells, followed across writes.
//
// Each movie fragment is stamped at its first byte (its leading styp, sidx,
// prft or emsg boxes, else its moof) with the decode time of its video
// track's first sample (the track's first one when the movie has no video):
// the traf's tfdt, or where no tfdt is given the sum of the durations
// before, in the track's mdhd time scale, as 90 kHz ticks. The stamp's
// span is the fragment's duration (its trun durations, with the tfhd and
// trex defaults).
//
// The walk reads the top-level boxes: moov and moof whole (up to
// kIsoClockBoxLimit), every other body is passed over. Bytes that are no
// box end the walk: no later fragment is stamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/iso_boxes.h"
#include "media/stream_stamp.h"

constexpr uint64_t kIsoClockBoxLimit = 8ull << 20;

class CIsoClock {
 public:
  CIsoClock() { Reset(); }

  void Reset();
  // The next `size` bytes of the stream; appends to `out` (when not null)
  // the fragments' stamps whose time became known in them, in order.
  void Feed(const uint8_t *data, size_t size, std::vector<StreamStamp> *out);
  // Body bytes that may be passed over unread with Skip (the rest of an
  // mdat, say).
  uint64_t Skippable() const { return mode == Mode::kSkip && !toEnd ? remaining : 0; }
  void Skip(uint64_t bytes);
  uint64_t Position() const { return pos; }

 private:
  enum class Mode : uint8_t { kHead, kSkip, kGather, kLost };

  void Enter(const IsoBoxHeader &box);
  void Gathered(std::vector<StreamStamp> *out);

  uint64_t pos;
  Mode mode;
  uint8_t head[16];
  uint8_t headBytes;
  uint64_t boxStart;
  uint32_t boxType;
  uint64_t remaining;
  bool toEnd;
  std::vector<uint8_t> box;  // a moov or moof being read, header included
  // The boxes in front of a moof that belong to its fragment.
  bool leadOpen;
  uint64_t leadStart;
  IsoMovie movie;
  uint32_t track;      // the track followed (0: no moov yet)
  uint32_t timeScale;
  uint64_t nextTime;   // the decode time after the last fragment
};
