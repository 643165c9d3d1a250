// An audio PES of a transport stream split in two at a frame boundary, so
// that a volume's audio begins with the first frame that still plays at its
// first picture, however many frames the multiplexer put in one PES.
//
// The first part keeps the PES's own packets up to the one the boundary
// falls in; that packet ends it (adaptation field stuffing fills what the
// second part took). The second part is one new packet, for the head of the
// next volume: a PES header with the PTS of its first frame (the PES's PTS
// plus the durations of the frames before), then the rest of that packet's
// payload. Its counter is the split packet's, so it runs into the stream's
// next packet, which, like every later one, stays as it is. Each PES length
// is rewritten where the PES had one. So the bytes of every frame stay where
// they were, in the same number of packets, but one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/ts_packets.h"

struct TsAudioSplit {
  uint16_t pid = 0;
  size_t pesStart = 0;  // the packet where the PES begins
  size_t packet = 0;    // the packet the boundary falls in
  size_t keep = 0;      // bytes of that packet's payload the first part keeps
  int64_t pts = 0;      // of the second part's first frame
  // Every frame of the PES plays before the picture, and its length shows
  // that it ends in the buffer: it moves whole, nothing is split.
  bool whole = false;
};

// Plans the split of the audio PES of `pid` that starts in the packet at
// `pesStart`: at the first frame that ends after `picture` (a PTS),
// or a later one where the second part's header would not fit in one
// packet with the rest of the split packet; `whole` where every frame of a
// PES that ends in the buffer plays before the picture. False when the PES
// has no such boundary in the buffer, its bytes are no audio frames, or it
// needs no split (its first frame already plays at the picture).
bool PlanTsAudioSplit(const uint8_t *data, size_t size, const TsLayout &layout, size_t pesStart, uint16_t pid,
                      int64_t picture, TsAudioSplit *out);

// Rewrites the first part in place and makes the second part's packet into
// `second` (which holds a packet of the layout's size with its arrival time
// set, for M2TS).
void ApplyTsAudioSplit(uint8_t *data, const TsLayout &layout, const TsAudioSplit &split, std::vector<uint8_t> &second);
