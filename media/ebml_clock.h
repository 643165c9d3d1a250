// The time a Matroska or WebM stream tells, followed across writes.
//
// Each block (a SimpleBlock, or a BlockGroup with its Block) is stamped
// with its Cluster's Timestamp plus its own relative timestamp, times
// Info's TimestampScale (1 ms when Info gives none), in 90 kHz ticks: at
// its first byte, or at its Cluster's first byte when it is the first
// block stamped in the Cluster (so that a cut wanted from its time can
// still take the whole Cluster). When Tracks names a video track only its
// blocks are stamped; otherwise every block is. Block times are presentation times:
// with B-frames they do not rise in stream order.
//
// The walk enters the Segment, its Clusters (also of unknown size, which
// end at the next top-level element) and BlockGroups, and passes over every
// other body. Bytes that are no element make it look for the next Cluster.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/stream_stamp.h"

class CEbmlClock {
 public:
  CEbmlClock() { Reset(); }

  // Forgets the stream; the next byte fed is its first.
  void Reset();
  // The next `size` bytes of the stream. Appends to `out` (when not null)
  // the stamps whose time became known in them, in order.
  void Feed(const uint8_t *data, size_t size, std::vector<StreamStamp> *out);
  // Bytes that may be passed over unread with Skip (the rest of a body the
  // walk does not read).
  uint64_t Skippable() const { return mode == Mode::kSkip ? remaining : 0; }
  void Skip(uint64_t bytes);
  // The stream offset of the next byte to feed.
  uint64_t Position() const { return pos; }

 private:
  enum class Mode : uint8_t { kHead, kSkip, kGather, kLost };
  struct Open {
    uint32_t id = 0;
    uint64_t end = 0;  // UINT64_MAX: unknown
  };

  // The element whose head was just read.
  void Enter(uint32_t id, uint64_t size, bool unknownSize);
  void EnterInSegment(uint32_t id, uint64_t size, bool unknownSize);
  // A gathered body is whole (or as much of it as is read).
  void Gathered(std::vector<StreamStamp> *out);
  void EndBody();
  // Closes the containers that end at the current position.
  void CloseEnded();
  void Lose();
  void Gather(uint64_t size, size_t want);

  uint64_t pos;
  std::array<Open, 3> open;
  uint8_t depth;
  Mode mode;
  // The head being read, or the Cluster id found by a lost walk.
  std::array<uint8_t, 12> head;
  uint8_t headBytes;
  uint64_t elementStart;
  uint32_t elementId;
  // The body: bytes still to come, and what of it is gathered.
  uint64_t remaining;
  size_t want;
  std::vector<uint8_t> body;
  uint32_t lostWindow;  // the last four bytes a lost walk saw
  // What the stream told so far.
  uint64_t timestampScale;  // nanoseconds per unit
  uint64_t videoTrack;      // 0: none named (yet)
  uint64_t clusterTime;
  uint64_t clusterStart;    // the Cluster being walked
  bool clusterStamped;      // a block of it was stamped
  uint64_t groupStart;      // the BlockGroup being walked
};
