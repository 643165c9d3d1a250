// The edges of a cut in a program stream: the packets that straddle it.
//
// Behind a cut the first packet of each stream usually begins inside an
// access unit (the tail of the previous picture, the rest of an audio
// frame). Those leading bytes belong to the volume before the cut: the plan
// finds them, stream by stream, up to the first access unit start (video)
// or frame start (audio) behind the cut; applying it moves them into new
// packets, the tail, that end the volume before the cut, and pads each
// straddling packet by as many bytes (a padding packet behind what stays,
// or header stuffing), so the byte count behind the cut does not change.
// Each straddling packet keeps its header, first, and its time stamps: a
// PES time stamp belongs to the first access unit that starts in its
// packet, which now is its first byte. The tail's packets carry no time
// stamps.
//
// Audio goes further where the packets allow: a later volume's audio
// begins no earlier than one frame before its first picture's presentation
// time (the PTS of the packet in which the video's first access unit
// starts), so players that start at the first picture drop none of it.
// The whole frames before that move into the tail as well, and the packet
// the audio now begins in gets the stamps of its new first frame.
//
// Only whole packets inside the caller's buffer are looked at; a stream
// whose start lies beyond (or behind more than kMaxEdgePackets of its
// packets), or whose time-stamped packet shows no start the scanners
// confirm, is left unresolved and keeps the plain cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"

// One stream of the program: its packet id and, for private stream 1, the
// sub-stream id; a video codec for video, an audio codec for audio.
struct EdgeStream {
  uint8_t id = 0;
  uint8_t subId = 0;
  VideoCodec video = VideoCodec::kUnknown;
  AudioCodec audio = AudioCodec::kUnknown;
};

// The payload bytes of one packet behind the cut that move into the tail:
// `moved` bytes from `data` on; `whole` when that is the whole payload.
struct EdgeMove {
  size_t packet = 0;
  size_t data = 0;  // the first payload byte after a sub-stream header
  size_t moved = 0;
  bool whole = false;
  // A packet that keeps some of its payload and whose first frame moved:
  // its time stamps become `pts` (and the DTS as much later), and its
  // sub-stream header counts `framesMoved` frames fewer.
  bool restamp = false;
  int64_t pts = 0;
  uint32_t framesMoved = 0;
};

struct CutEdgePlan {
  std::vector<EdgeMove> moves;  // in stream order per stream
  std::vector<EdgeStream> unresolved;
  // An unresolved stream showed no time-stamped packet behind the cut (its
  // access unit start may lie further on), or a frame header whose
  // confirming one lies further on: more bytes may resolve it. One that
  // showed a stamped packet without a start the scanners confirm keeps the
  // plain cut.
  bool wantsMore = false;
  // Audio whose frames up to the picture lie beyond the bytes wants more
  // too (and is planned as far as the bytes go).
  // Such a stream's walk stopped at a unit that runs past the buffer: the
  // bytes that would resolve it were cut off, not missing.
  bool bufferEndsInUnit = false;
  size_t tailBytes = 0;  // what the tail will hold
};

constexpr size_t kMaxEdgePackets = 32;

// Plans the edges of a cut at `cut` (a pack or packet start) for `streams`,
// looking at the whole packets in [cut, size); `audioNearPicture` false
// moves audio only up to its first frame start behind the cut.
CutEdgePlan PlanCutEdges(const uint8_t *data, size_t size, size_t cut, const std::vector<EdgeStream> &streams,
                         bool audioNearPicture = true);

// Appends the tail's packets to `tail` (in the order of the packets they
// come from) and rewrites the planned packets in place.
void ApplyCutEdges(uint8_t *data, size_t size, const CutEdgePlan &plan, std::vector<uint8_t> *tail);
